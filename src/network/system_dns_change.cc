// Changing the network configuration: every change is one run of the
// privileged helper through non-interactive sudo, after the same checks
// the helper applies itself.
#include <sys/stat.h>

#include <cerrno>

#include "network/system_dns.h"
#include "obf/obf.h"
#include "safe/names.h"
#include "safe/system_dns.h"

namespace vntl::network {

Result<void> privilegedHelper(const Tools& tools, const std::vector<std::string>& args) {
  struct stat st;
  if (::stat(tools.privilegedHelper.c_str(), &st) != 0) {
    return Fail(Error::Sys("stat", tools.privilegedHelper, errno));
  }
  std::vector<std::string> argv = {tools.sudo, "-n", tools.privilegedHelper};
  argv.insert(argv.end(), args.begin(), args.end());
  return tools.runner(argv, platform::RunOptions::Silent().WithTimeout(kHelperTimeout)).status;
}

Result<void> darwinDHCP::SetSystemDNSServers(std::string_view service, const std::vector<std::string>& servers) {
  if (!safe::ValidServiceName(service)) return Fail("invalid network service name");
  if (auto valid = safe::ValidateSystemDNSServers(servers); !valid) return valid;
  std::vector<std::string> args = {obf::D(obf::kHelperSetServersVerb), std::string(service)};
  args.insert(args.end(), servers.begin(), servers.end());
  return privilegedHelper(tools_, args);
}

Result<void> darwinDHCP::RestoreDHCPDNS(std::string_view service) {
  if (!safe::ValidServiceName(service)) return Fail("invalid network service name");
  return privilegedHelper(tools_, {obf::D(obf::kHelperRestoreDHCPVerb), std::string(service)});
}

Result<void> platformFlushSystemDNSCache(const Tools& tools) {
  if (privilegedHelper(tools, {obf::D(obf::kHelperFlushVerb)})) return {};
  const platform::RunOptions silent = platform::RunOptions::Silent().WithTimeout(kToolTimeout);
  (void)tools.runner({tools.cacheFlush, obf::D(obf::kCacheFlushArgument)}, silent);
  return tools.runner({tools.signal, obf::D(obf::kSignalHangupOption), obf::D(obf::kResolverProcessName)}, silent)
      .status;
}

}  // namespace vntl::network
