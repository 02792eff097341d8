#include "privhelper/linux_system.h"

#include "network/linux_detect.h"

namespace vntl::privhelper {

std::shared_ptr<System> linuxSystem::Detect(const platform::LinuxTools& tools) {
  return std::make_shared<linuxSystem>(tools, network::DetectLinuxBackend(tools));
}

Result<void> linuxSystem::FlushSystemDNSCache() const { return network::linuxFlushResolverCache(tools_); }

}  // namespace vntl::privhelper
