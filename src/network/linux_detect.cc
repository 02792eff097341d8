/*
 * Picks the Linux DNS backend and flushes resolver caches, probing the running services through
 * the tool table on each call.
 */
#include "network/linux_detect.h"

#include "common/file.h"
#include "network/linux_networkmanager.h"
#include "network/linux_resolvconf.h"
#include "network/linux_resolved.h"
#include "platform/run_tool.h"

namespace vntl::network {

std::shared_ptr<LinuxBackend> DetectLinuxBackend(const platform::LinuxTools& tools) {
  if (networkManagerRunning(tools)) return std::make_shared<LinuxNetworkManager>(tools);
  if (resolvedRunning(tools)) return std::make_shared<LinuxResolved>(tools);
  return std::make_shared<LinuxResolvConf>(tools);
}

Result<void> linuxFlushResolverCache(const platform::LinuxTools& tools) {
  // Starts as success, which is what comes back when neither resolver is present.
  Result<void> result;
  if (resolvedRunning(tools)) {
    result = platform::RunSilent(tools.runner, {tools.resolvectl, "flush-caches"}, kToolTimeout);
  }
  if (common::Exists(tools.nscd)) {
    Result<void> nscd = platform::RunSilent(tools.runner, {tools.nscd, "-i", "hosts"}, kToolTimeout);
    // nscd's failure is kept only when the resolved step succeeded, so the failure returned is
    // always the first one.
    if (result && !nscd) result = nscd;
  }
  return result;
}

}  // namespace vntl::network
