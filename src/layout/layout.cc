#include "layout/layout.h"

#include <cstdlib>

#include "common/path.h"
#include "obf/obf.h"

namespace vntl::layout {

namespace {

// The product's folder in the system's folders (lib, etc, libexec) and in
// the XDG ones is the lower-case program name; in Application Support, as
// macOS programs do, it is the product's name.
constexpr std::string_view kProductFolder = "vantrel";
constexpr std::string_view kSupportFolder = "Vantrel";

// $HOME, or "" when unset.
std::string Home() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

// An XDG base directory variable: used only when it holds an absolute
// path, as the freedesktop.org base-directory rules say; "" otherwise.
std::string XDGDir(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? common::Clean(value) : "";
}

// The defaults the freedesktop.org base-directory rules give below a home
// folder for XDG_STATE_HOME and XDG_CONFIG_HOME.
std::string DefaultStateHome(std::string_view home) { return common::Join({home, ".local", "state"}); }
std::string DefaultConfigHome(std::string_view home) { return common::Join({home, ".config"}); }

// $XDG_STATE_HOME, default $HOME/.local/state.
std::string StateHome() {
  std::string state = XDGDir("XDG_STATE_HOME");
  return state.empty() ? DefaultStateHome(Home()) : state;
}

// The autostart entry below a configuration folder: desktops following
// freedesktop.org's autostart rules read $XDG_CONFIG_HOME/autostart.
// The name is the one the package installs in /etc/xdg/autostart, so the
// user's entry takes the place of the system-wide one.
std::string AutostartEntryIn(std::string_view config) {
  return common::Join({config, "autostart", "vantrel.desktop"});
}

}  // namespace

std::string LocalPrefix() { return obf::D(obf::kInstallPrefix); }

// VNTL_PROGRAMS_SUBDIR and VNTL_BRAND_SUBDIR come from this module's
// CMakeLists.txt, which cmake/Install.cmake installs into.
std::vector<std::string> LinuxProgramFolders() {
  return {common::Join({kPackagePrefix, VNTL_PROGRAMS_SUBDIR}), common::Join({LocalPrefix(), VNTL_PROGRAMS_SUBDIR})};
}

std::vector<std::string> SystemProgramFolders(common::OS os) {
  const std::string local = LocalPrefix();
  if (os == common::OS::kDarwin) {
    return {common::Join({local, "bin"}), common::Join({local, "libexec"}),
            common::Join({local, "libexec", kProductFolder})};
  }
  std::vector<std::string> folders = {common::Join({kPackagePrefix, "bin"}), common::Join({local, "bin"})};
  for (std::string& f : LinuxProgramFolders()) folders.push_back(std::move(f));
  return folders;
}

std::vector<std::string> SystemBrandFolders(common::OS os) {
  const std::string local = common::Join({LocalPrefix(), VNTL_BRAND_SUBDIR});
  if (os == common::OS::kDarwin) return {local};
  // The package's configuration lives in /etc, not below its /usr prefix.
  return {common::Join({"/", VNTL_BRAND_SUBDIR}), local};
}

// macOS keeps an application's own files in Application Support in the
// user's Library; the XDG rules keep state that outlives a restart (the
// agent's choices, its cache, its logs) in XDG_STATE_HOME.
std::string SupportRoot(common::OS os) {
  if (os == common::OS::kDarwin) return common::Join({Home(), "Library", "Application Support", kSupportFolder});
  return common::Join({StateHome(), kProductFolder});
}

std::string RuntimeRoot(common::OS os) {
  if (os == common::OS::kLinux) {
    if (std::string run = XDGDir("XDG_RUNTIME_DIR"); !run.empty()) return common::Join({run, kProductFolder});
  }
  return SupportRoot(os);
}

std::string ConfigHome() {
  std::string config = XDGDir("XDG_CONFIG_HOME");
  return config.empty() ? DefaultConfigHome(Home()) : config;
}

std::string UserBrandFile(common::OS os) {
  if (os == common::OS::kDarwin) return common::Join({SupportRoot(os), "brand.yaml"});
  return common::Join({ConfigHome(), kProductFolder, "brand.yaml"});
}

std::string AutostartEntry() { return AutostartEntryIn(ConfigHome()); }

// /run/user/<uid> is where systemd-logind creates each user's
// XDG_RUNTIME_DIR.
UserFolders DefaultUserFolders(std::string_view home, unsigned uid) {
  return {AutostartEntryIn(DefaultConfigHome(home)), common::Join({DefaultStateHome(home), kProductFolder}),
          common::Join({"/run/user", std::to_string(uid), kProductFolder})};
}

// The bundle's folders as Apple's bundle structure for macOS applications
// lays them out.
std::string BundleResources(std::string_view bundle_root) {
  return common::Join({bundle_root, "Contents", "Resources"});
}

std::string BundleExecutables(std::string_view bundle_root) {
  return common::Join({bundle_root, "Contents", "MacOS"});
}

std::string BundleRootOf(std::string_view executable) {
  const std::string macos = common::Dir(executable);
  const std::string contents = common::Dir(macos);
  if (common::Base(macos) != "MacOS" || common::Base(contents) != "Contents") return "";
  return common::Dir(contents);
}

std::string ResourcesBeside(std::string_view executable) {
  return common::Join({common::Dir(common::Dir(executable)), "Resources"});
}

}  // namespace vntl::layout
