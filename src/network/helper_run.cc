/*
 * Builds and runs the non-interactive sudo command line for the privileged helper, and builds the
 * argument lists the helper accepts. SetServersArgs and RestoreDHCPArgs check the service name,
 * and SetServersArgs also checks the servers, before any command exists. Both run functions go
 * through sudoArgv, which stops with an error when the helper path cannot be stat'ed, then hand
 * the argv to the caller's CommandRunner with kHelperTimeout. Only the refusal-aware variant reads
 * standard error, and it forces the C locale so that sudoRefused can match sudo's English phrases.
 */
#include "network/helper_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/strings.h"
#include "network/system_dns.h"
#include "obf/obf.h"
#include "platform/run_tool.h"
#include "safe/names.h"
#include "safe/system_dns.h"

namespace vntl::network {

// Returned, wrapped under "sudo refused the privileged helper", only when sudoRefused matches a
// failed run's standard error; no other failure carries it.
const Error ErrNotPermitted("this user may not change the system DNS");

namespace {

// What sudo prints when it will not run a command for the user.
constexpr std::string_view kRefusals[] = {
    "a password is required",   // no rule without a password (sudo -n)
    "is not in the sudoers file",
    "is not allowed to execute",
};

// The process's environment with C-locale messages, so sudo's own texts
// read the same everywhere.
std::vector<std::string> cLocaleEnv() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    // Existing LC_ALL and LANGUAGE entries are dropped, so the LC_ALL=C appended below is the only
    // locale override left in the list.
    if (!entry.starts_with("LC_ALL=") && !entry.starts_with("LANGUAGE=")) env.emplace_back(entry);
  }
  env.push_back("LC_ALL=C");
  return env;
}

Result<std::vector<std::string>> sudoArgv(const std::string& sudo, const std::string& helper,
                                          const std::vector<std::string>& args) {
  struct stat st;
  // A helper path that cannot be stat'ed fails here with the stat error, before sudo is started at
  // all.
  if (::stat(helper.c_str(), &st) != 0) return Fail(Error::Sys("stat", helper, errno));
  // -n stops sudo from prompting: when no passwordless rule applies, sudo fails with "a password
  // is required" instead of waiting until kHelperTimeout.
  std::vector<std::string> argv = {sudo, "-n", helper};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

bool sudoRefused(std::string_view stderrText) {
  for (const std::string& line : common::Lines(stderrText)) {
    // Only sudo's own lines count. "sudo: a password is required" matches, but a helper line that
    // contains "is not allowed to execute" without the prefix does not.
    if (!line.starts_with("sudo: ")) continue;
    for (std::string_view refusal : kRefusals) {
      if (line.find(refusal) != std::string::npos) return true;
    }
  }
  return false;
}

Result<void> RunPrivilegedHelper(const std::string& sudo, const std::string& helper,
                                 const platform::CommandRunner& runner, const std::vector<std::string>& args) {
  Result<std::vector<std::string>> argv = sudoArgv(sudo, helper, args);
  if (!argv) return Fail(argv.error());
  return platform::RunSilent(runner, *argv, kHelperTimeout);
}

Result<void> RunPrivilegedHelperTellingRefusal(const std::string& sudo, const std::string& helper,
                                               const platform::CommandRunner& runner,
                                               const std::vector<std::string>& args) {
  Result<std::vector<std::string>> argv = sudoArgv(sudo, helper, args);
  if (!argv) return Fail(argv.error());
  platform::RunOptions opts = platform::RunOptions::SeparateOutput().WithTimeout(kHelperTimeout);
  opts.env = cLocaleEnv();
  platform::RunResult r = runner(*argv, opts);
  // Refusal is checked only on a failed run, so a successful run stays a success. Any other
  // failure returns the run's own status unchanged.
  if (!r.ok() && sudoRefused(r.err)) return FailWrap("sudo refused the privileged helper", ErrNotPermitted);
  return r.status;
}

Result<std::vector<std::string>> SetServersArgs(std::string_view service, const std::vector<std::string>& servers) {
  if (!safe::ValidServiceName(service)) return Fail("invalid network service name");
  if (auto valid = safe::ValidateSystemDNSServers(servers); !valid) return std::unexpected(valid.error());
  // The helper's verb comes first, then the service, then the servers in the caller's order;
  // nothing is reordered or deduplicated here.
  std::vector<std::string> args = {obf::D(obf::kHelperSetServersVerb), std::string(service)};
  args.insert(args.end(), servers.begin(), servers.end());
  return args;
}

Result<std::vector<std::string>> RestoreDHCPArgs(std::string_view service) {
  if (!safe::ValidServiceName(service)) return Fail("invalid network service name");
  return std::vector<std::string>{obf::D(obf::kHelperRestoreDHCPVerb), std::string(service)};
}

}  // namespace vntl::network
