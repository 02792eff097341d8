#ifndef VNTL_PLATFORMSET_LINUX_LOGIN_ITEM_H_
#define VNTL_PLATFORMSET_LINUX_LOGIN_ITEM_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platformset/platform_set.h"

namespace vntl::platformset {

// The Linux login item: an XDG autostart entry, vantrel.desktop in the
// user's autostart folder (layout::AutostartEntry), that starts the installed agent at each desktop
// login. The package installs the same entry for everyone in
// /etc/xdg/autostart; the user's copy of the same name takes its place.
// Holds only constant values; any thread may call it.
class LinuxLoginItem final : public LoginItem {
 public:
  // `agent` is the running agent's executable, links resolved
  // (brand::ExecutablePath()); `installRoots` the folders an installed
  // agent lives in (safe::AllowedExecutableRoots() on Linux).
  LinuxLoginItem(std::string agent, std::vector<std::string> installRoots)
      : agent_(std::move(agent)), installRoots_(std::move(installRoots)) {}

  // Does nothing and succeeds unless the agent is an installed one: a
  // file named "dravik-agent" under one of the install roots (an agent
  // run from a build folder must not start at every login). Otherwise
  // writes the entry unless the file already holds it (surrounding white
  // space aside). Errors: "home directory unavailable"; "login item:
  // agent path %q cannot be written into a desktop entry"; the file
  // system's errors unchanged.
  Result<void> Ensure() override;

  // Where the entry goes (layout::AutostartEntry), or "" when that is not
  // absolute: neither XDG_CONFIG_HOME nor HOME names an absolute folder.
  static std::string EntryPath();

 private:
  const std::string agent_;
  const std::vector<std::string> installRoots_;
};

// The autostart entry for `executable`, byte for byte.
std::string autostartEntry(std::string_view executable);

// The executable as one argument of a desktop entry's Exec key: in double
// quotes, with '"', '`', '$' and '\' escaped by a backslash, '%' doubled,
// and then every backslash doubled for the key's string value. Fails for
// control characters, which no desktop entry line can carry.
Result<std::string> desktopExecArg(std::string_view executable);

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_LINUX_LOGIN_ITEM_H_
