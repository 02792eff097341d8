#ifndef VNTL_PLATFORMSET_LINUX_OPENER_H_
#define VNTL_PLATFORMSET_LINUX_OPENER_H_

#include <string>

#include "platform/linux_tools.h"
#include "platformset/platform_set.h"

namespace vntl::platformset {

// The Linux opener: the help page through xdg-open, the Wi-Fi settings
// through the first of the desktop's network settings programs that is
// installed. Holds only constant values; any thread may call it.
class LinuxOpener final : public Opener {
 public:
  explicit LinuxOpener(platform::LinuxTools tools) : tools_(std::move(tools)) {}

  // Starts xdg-open with the URL. Errors: "xdg-open not found"; the
  // starter's error.
  Result<void> OpenFileURL(const std::string& url) override;
  // Starts the first settings program found on the search path with its
  // arguments; when it cannot be started the next one is tried. Error:
  // "no network settings program found", or the last start error.
  Result<void> OpenWiFiSettings() override;

 private:
  const platform::LinuxTools tools_;
};

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_LINUX_OPENER_H_
