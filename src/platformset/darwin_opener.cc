/*
 * Starts the macOS opening tools through the table's starter and never waits for them to finish.
 */
#include "platformset/darwin_opener.h"

namespace vntl::platformset {

Result<void> DarwinOpener::OpenFileURL(const std::string& url) { return tools_.start({tools_.fileOpen, url}); }

Result<void> DarwinOpener::OpenWiFiSettings() {
  // This failure is returned only when the target list is empty.
  Result<void> started = Fail("no Wi-Fi settings target");
  for (const std::string& target : tools_.wifiSettings) {
    started = tools_.start({tools_.open, target});
    if (started) return {};
  }
  return started;
}

}  // namespace vntl::platformset
