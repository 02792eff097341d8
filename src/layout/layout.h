#ifndef VNTL_LAYOUT_LAYOUT_H_
#define VNTL_LAYOUT_LAYOUT_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/host_os.h"

// Where the product lives on disk: the install prefixes and the folders
// below them, the user's own folders, and the shape of the macOS app
// bundle. Every other module asks here; nothing else spells these paths.
//
// Linux follows the XDG base directory rules: a variable counts only when
// it holds an absolute path, otherwise its default below $HOME is used.
// The HOME-based forms stay relative when HOME is unset or empty; callers
// that must not trust the working folder check for a leading "/".
//
// Every function reads the environment afresh at each call, keeps no state
// and may be called from any thread.
namespace vntl::layout {

// --- Install prefixes and the folders below them.

// The Debian package installs under /usr and keeps its brand in /etc, as
// Debian's policy puts a package's configuration there.
inline constexpr std::string_view kPackagePrefix = "/usr";

// The prefix of a local install: cmake's default, which scripts/run uses
// on Linux, and where the macOS installer puts the product's programs.
// It is the obfuscated install prefix ("/usr/local").
std::string LocalPrefix();

// Linux: the folder of the product's programs below each prefix, the
// package's first: /usr/lib/vantrel, /usr/local/lib/vantrel. The agent,
// the DNS server and the helpers are installed side by side in one of
// them; cmake/Install.cmake installs into the same subfolder.
std::vector<std::string> LinuxProgramFolders();

// Where the system's programs and the product's may live on `os`.
// darwin: /usr/local/bin, /usr/local/libexec, /usr/local/libexec/vantrel;
// linux: /usr/bin, /usr/local/bin, then LinuxProgramFolders().
std::vector<std::string> SystemProgramFolders(common::OS os);

// The folders of the system-wide brand.yaml on `os`, in the order they are
// read. darwin: /usr/local/etc/vantrel; linux: /etc/vantrel (the
// package's), /usr/local/etc/vantrel (a local install's).
std::vector<std::string> SystemBrandFolders(common::OS os);

// --- The user's folders.

// SupportRoot is the user's folder of the product on `os`, where its
// state, rendered configuration, logs and help page live:
// darwin: $HOME/Library/Application Support/Vantrel;
// linux: $XDG_STATE_HOME/vantrel, default $HOME/.local/state/vantrel.
std::string SupportRoot(common::OS os);

// RuntimeRoot holds the instance lock and the control socket: on linux
// $XDG_RUNTIME_DIR/vantrel (a folder only its user may enter, emptied at
// logout); without that variable, and on darwin, SupportRoot(os).
std::string RuntimeRoot(common::OS os);

// ConfigHome is the user's configuration folder on linux:
// $XDG_CONFIG_HOME, default $HOME/.config. The login item's autostart
// folder and the user's brand folder lie below it.
std::string ConfigHome();

// The user's own brand.yaml: darwin: SupportRoot/brand.yaml; linux:
// ConfigHome()/vantrel/brand.yaml.
std::string UserBrandFile(common::OS os);

// The user's autostart entry on linux, as the XDG autostart rules place
// it: ConfigHome()/autostart/vantrel.desktop.
std::string AutostartEntry();

// The same linux folders of another user, from their home folder and user
// ID alone, for a helper that runs as root on their behalf and cannot read
// their environment: the XDG defaults below `home`, and the runtime folder
// below /run/user/<uid>, where systemd-logind makes each user's
// XDG_RUNTIME_DIR.
struct UserFolders {
  std::string autostartEntry;  // home/.config/autostart/vantrel.desktop
  std::string supportRoot;     // home/.local/state/vantrel
  std::string runtimeRoot;     // /run/user/<uid>/vantrel
};
UserFolders DefaultUserFolders(std::string_view home, unsigned uid);

// --- The macOS app bundle: <bundle>/Contents/MacOS holds the programs,
// <bundle>/Contents/Resources the brand and the other files.

// The bundle's Contents/Resources folder.
std::string BundleResources(std::string_view bundle_root);
// The bundle's Contents/MacOS folder.
std::string BundleExecutables(std::string_view bundle_root);

// The bundle that holds the program at `executable` (an absolute path,
// links already resolved): the parent of "Contents" when the program sits
// in Contents/MacOS; "" otherwise.
std::string BundleRootOf(std::string_view executable);

// The Resources folder beside the folder of `executable` (links already
// resolved): <bundle>/Contents/Resources for a program in
// <bundle>/Contents/MacOS. The folder names are not checked, so a program
// outside any bundle gets the Resources folder two levels up.
std::string ResourcesBeside(std::string_view executable);

}  // namespace vntl::layout

#endif  // VNTL_LAYOUT_LAYOUT_H_
