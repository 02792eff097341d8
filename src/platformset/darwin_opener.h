#ifndef VNTL_PLATFORMSET_DARWIN_OPENER_H_
#define VNTL_PLATFORMSET_DARWIN_OPENER_H_

#include "platform/darwin_tools.h"
#include "platformset/platform_set.h"

namespace vntl::platformset {

// The macOS opener: the file-opening tool for file URLs, the plain "open"
// for the Wi-Fi settings. Nothing is waited for. Holds only its tool
// table; any thread may call it.
class DarwinOpener final : public Opener {
 public:
  explicit DarwinOpener(platform::DarwinTools tools) : tools_(std::move(tools)) {}

  // Starts the file-opening tool with `url` as its only argument.
  Result<void> OpenFileURL(const std::string& url) override;
  // Starts "open" with each Wi-Fi settings target in turn until one
  // starts; its exit status is never looked at.
  Result<void> OpenWiFiSettings() override;

 private:
  const platform::DarwinTools tools_;
};

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_DARWIN_OPENER_H_
