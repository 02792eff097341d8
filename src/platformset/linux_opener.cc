#include "platformset/linux_opener.h"

namespace vntl::platformset {

Result<void> LinuxOpener::OpenFileURL(const std::string& url) {
  std::string tool = tools_.Find(tools_.fileOpen);
  if (tool.empty()) return Fail(tools_.fileOpen + " not found");
  return tools_.start({tool, url});
}

Result<void> LinuxOpener::OpenWiFiSettings() {
  Result<void> started = Fail("no network settings program found");
  for (const std::vector<std::string>& target : tools_.wifiSettings) {
    if (target.empty()) continue;
    std::string tool = tools_.Find(target[0]);
    if (tool.empty()) continue;
    std::vector<std::string> argv = target;
    argv[0] = tool;
    started = tools_.start(argv);
    if (started) return {};
  }
  return started;
}

}  // namespace vntl::platformset
