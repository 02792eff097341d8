#ifndef VNTL_UNINSTALL_LINUX_UNINSTALL_H_
#define VNTL_UNINSTALL_LINUX_UNINSTALL_H_

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "layout/layout.h"
#include "platform/process.h"
#include "uninstall/uninstall.h"

// The removal on Linux, run as root through pkexec by the user who
// confirmed it. The package's own files belong to the package manager
// (dpkg -r removes them); this takes away what the agent made for that
// user and gives the system its DNS back: the user's running agent is
// ended (it stops its DNS server as it quits), every network service the
// agent pointed at the local server (and only those) is reset to DHCP
// through the privileged helper, and the user's autostart entry, state
// folder and runtime folder are removed. Every step after the root check is best
// effort, and every command has a time limit.
namespace vntl::uninstall {

struct LinuxSystem {
  // Prefix of every fixed path (tools, the privileged helper, home and
  // runtime folders); empty for the installed system.
  std::string root;
  platform::CommandRunner runner;
  std::function<uid_t()> euid;
  // The environment, as getenv: pkexec names the user who ran it in
  // PKEXEC_UID (sudo in SUDO_UID).
  std::function<std::optional<std::string>(const char* name)> getenv;
  // Looks a user ID up in the user database; nullopt when unknown.
  std::function<std::optional<UserRecord>(uid_t uid)> lookupUid;
  // The names of the network services the agent pointed at its local
  // server (network::ServicesSetByAgent); each is reset to DHCP, the others
  // are left as they are. Unset: no service is reset.
  std::function<std::vector<std::string>()> dnsServices;
  std::string privilegedHelper = layout::LinuxProgramFolders().front() + "/vntl-privileged-helper";
  std::FILE* out = stdout;  // where the final message goes

  // The running system, with dnsServices unset.
  static LinuxSystem Default();
};

// RunLinux removes the user's part of the product. Fails only with
// "uninstall must run as root" (and then does nothing); otherwise runs
// every step, ignoring failures, prints "Vantrel removed; remove the
// package with your package manager (dpkg -r vantrel).\n" and succeeds. Without a user (no PKEXEC_UID or SUDO_UID, or root's) only
// the DNS reset runs.
Result<void> RunLinux(const LinuxSystem& sys = LinuxSystem::Default());

// The user's folders and files that RunLinux removes, below sys.root:
// ~/.config/autostart/vantrel.desktop, ~/.local/state/vantrel and
// /run/user/<uid>/vantrel.
std::vector<std::string> userPaths(const LinuxSystem& sys, const UserRecord& user);

}  // namespace vntl::uninstall

#endif  // VNTL_UNINSTALL_LINUX_UNINSTALL_H_
