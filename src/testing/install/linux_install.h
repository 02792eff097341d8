#ifndef VNTL_TESTING_INSTALL_LINUX_INSTALL_H_
#define VNTL_TESTING_INSTALL_LINUX_INSTALL_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace vntl::testing {

// The installed privileged helper and DNS server wrapper.
inline constexpr const char* kInstalledHelper = "/usr/local/lib/vantrel/vntl-privileged-helper";
inline constexpr const char* kInstalledWrapper = "/usr/local/lib/vantrel/vantrel-dns";

// InstallLikeScriptsRun installs the build on this machine the way
// scripts/run does, for tests of the installed programs as users meet
// them. The test must already be in its own mount namespace
// (ServerSandbox::Enter); nothing outside it changes: /etc is replaced by a
// copy made under tmp (so tests may write resolv.conf, hosts or the group
// file), /usr/local and /var/lib by empty folders. Then the build is
// installed under /usr/local (cmake --install), the DNS server wrapper gets
// its port-53 capability, scripts/vantrel-group creates the system group
// vantrel and adds each of `members` (user names), and the package's
// sudoers rule, naming this install's helper, goes to /etc/sudoers.d.
// Failures end the test binary with the reason.
void InstallLikeScriptsRun(const TempDir& tmp, const std::vector<std::string>& members);

// AsAccount is the command prefix that runs a program as `uid` with the
// primary group `gid` and the supplementary groups the group file gives
// the account, as a login does ("setpriv ... --init-groups --"). The
// account must have an entry in the user database.
std::vector<std::string> AsAccount(uid_t uid, gid_t gid);

// SessionUser is a normal account as a desktop login gives it: a home, the
// XDG state and runtime folders under `root`, owned by the account (mode
// 0700, with the agent's state folder made), and the session's environment.
struct SessionUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string root;  // holds home/ and run/

  std::string Home() const { return root + "/home"; }
  std::string State() const { return root + "/home/.local/state/vantrel"; }
  // argv run as the account (AsAccount) with only the session's variables
  // and the sanitizers' options.
  std::vector<std::string> Command(const std::vector<std::string>& argv) const;
};

// MakeSessionUser makes the folders of `account` under tmp/user; tmp and
// tmp/user are opened (0755) so the account can reach them. Failures end
// the test binary with the reason.
SessionUser MakeSessionUser(const TempDir& tmp, const std::string& account);

}  // namespace vntl::testing

#endif  // VNTL_TESTING_INSTALL_LINUX_INSTALL_H_
