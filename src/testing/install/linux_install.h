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

// The id of the group vantrel once installed.
gid_t HelperGroupID();

// AsAccount is the command prefix that runs a program as `uid` with the
// primary group `gid` and the supplementary groups the group file gives
// the account, as a login does ("setpriv ... --init-groups --"). The
// account must have an entry in the user database.
std::vector<std::string> AsAccount(uid_t uid, gid_t gid);

}  // namespace vntl::testing

#endif  // VNTL_TESTING_INSTALL_LINUX_INSTALL_H_
