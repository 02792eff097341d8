// Changing the network configuration: every change is one run of the
// privileged helper through non-interactive sudo, after the same checks
// the helper applies itself.
#include "network/helper_run.h"
#include "network/darwin_system_dns.h"
#include "obf/obf.h"
#include "platform/run_tool.h"

namespace vntl::network {

// Every change, and the first step of the flush, goes through here, so the sudo path, the helper
// path and the runner all come from the same tool table.
Result<void> privilegedHelper(const platform::DarwinTools& tools, const std::vector<std::string>& args) {
  return RunPrivilegedHelper(tools.sudo, tools.privilegedHelper, tools.runner, args);
}

// The arguments are built and checked first; a rejected service name or server list returns that
// error without running sudo at all.
Result<void> darwinDHCP::SetSystemDNSServers(std::string_view service, const std::vector<std::string>& servers) {
  Result<std::vector<std::string>> args = SetServersArgs(service, servers);
  if (!args) return std::unexpected(args.error());
  return privilegedHelper(tools_, *args);
}

Result<void> darwinDHCP::RestoreDHCPDNS(std::string_view service) {
  Result<std::vector<std::string>> args = RestoreDHCPArgs(service);
  if (!args) return std::unexpected(args.error());
  return privilegedHelper(tools_, *args);
}

Result<void> platformFlushSystemDNSCache(const platform::DarwinTools& tools) {
  // A working helper ends the flush. Its error is dropped, so a missing helper or a refused sudo
  // falls through to the two unelevated steps.
  if (privilegedHelper(tools, {obf::D(obf::kHelperFlushVerb)})) return {};
  (void)platform::RunSilent(tools.runner, {tools.cacheFlush, obf::D(obf::kCacheFlushArgument)}, kToolTimeout);
  return platform::RunSilent(tools.runner,
                             {tools.signal, obf::D(obf::kSignalHangupOption), obf::D(obf::kResolverProcessName)},
                             kToolTimeout);
}

}  // namespace vntl::network
