#include "privhelper/linux_system.h"

#include "network/linux_detect.h"

namespace vntl::privhelper {

std::shared_ptr<System> LinuxSystem::Detect(const platform::LinuxTools& tools) {
  return std::make_shared<LinuxSystem>(tools, network::DetectLinuxBackend(tools));
}

Result<void> LinuxSystem::FlushSystemDNSCache() const { return network::linuxFlushResolverCache(tools_); }

}  // namespace vntl::privhelper
