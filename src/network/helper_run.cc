#include "network/helper_run.h"

#include <sys/stat.h>

#include <cerrno>

#include "network/tools.h"
#include "obf/obf.h"
#include "safe/names.h"
#include "safe/system_dns.h"

namespace vntl::network {

Result<void> RunPrivilegedHelper(const std::string& sudo, const std::string& helper,
                                 const platform::CommandRunner& runner, const std::vector<std::string>& args) {
  struct stat st;
  if (::stat(helper.c_str(), &st) != 0) return Fail(Error::Sys("stat", helper, errno));
  std::vector<std::string> argv = {sudo, "-n", helper};
  argv.insert(argv.end(), args.begin(), args.end());
  return runner(argv, platform::RunOptions::Silent().WithTimeout(kHelperTimeout)).status;
}

Result<std::vector<std::string>> SetServersArgs(std::string_view service, const std::vector<std::string>& servers) {
  if (!safe::ValidServiceName(service)) return Fail("invalid network service name");
  if (auto valid = safe::ValidateSystemDNSServers(servers); !valid) return std::unexpected(valid.error());
  std::vector<std::string> args = {obf::D(obf::kHelperSetServersVerb), std::string(service)};
  args.insert(args.end(), servers.begin(), servers.end());
  return args;
}

Result<std::vector<std::string>> RestoreDHCPArgs(std::string_view service) {
  if (!safe::ValidServiceName(service)) return Fail("invalid network service name");
  return std::vector<std::string>{obf::D(obf::kHelperRestoreDHCPVerb), std::string(service)};
}

}  // namespace vntl::network
