#ifndef VNTL_UNINSTALL_UNINSTALL_H_
#define VNTL_UNINSTALL_UNINSTALL_H_

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/time.h"
#include "platform/process.h"

// The removal of the product, run as root by vntl-uninstall-helper: stops
// the DNS service and the running programs, removes the console user's
// login item, the installed programs, the app bundle and the installation
// files. Every step after the root check is best effort, and every command
// it runs has a time limit. Below the console user's home folder no link is
// followed.
namespace vntl::uninstall {

// How long one command of the removal may take before it is killed and the
// removal goes on: longer than launchd waits for a service to exit.
inline constexpr Duration kToolTimeout = std::chrono::seconds(30);

// An entry of the system user database.
struct UserRecord {
  uid_t uid = 0;
  std::string home;
  gid_t gid = 0;  // the primary group; used on Linux
};

// The user who owns the console: the numeric ID in decimal and the home
// directory.
struct ConsoleUser {
  std::string uid;
  std::string home;
};

// System is everything the removal touches. Default() is the installed
// system; tests replace the parts.
struct System {
  // Prefix of every fixed path the removal uses (tools, files, home
  // directories); empty for the installed system.
  std::string root;
  platform::CommandRunner runner;
  std::function<uid_t()> euid;
  // Looks a user name up in the user database; nullopt when unknown.
  std::function<std::optional<UserRecord>(const std::string& name)> lookupUser;
  std::FILE* out = stdout;  // where the final message goes

  static System Default();
};

// Run removes the product. Fails only with "uninstall must run as root"
// (and then does nothing); otherwise runs every step in order, ignoring
// each step's failure, prints the final message to sys.out and succeeds.
Result<void> Run(const System& sys = System::Default());

// The console's owner, unless the lookup fails, nobody or "root" or the
// login window owns it, or the user database does not know the name.
std::optional<ConsoleUser> consoleUser(const System& sys);

}  // namespace vntl::uninstall

#endif  // VNTL_UNINSTALL_UNINSTALL_H_
