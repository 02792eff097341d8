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
// path, as the XDG rules say; "" otherwise.
std::string XDGDir(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? common::Clean(value) : "";
}

// The XDG defaults below a home folder.
std::string DefaultStateHome(std::string_view home) { return common::Join({home, ".local", "state"}); }
std::string DefaultConfigHome(std::string_view home) { return common::Join({home, ".config"}); }

// $XDG_STATE_HOME, default $HOME/.local/state.
std::string StateHome() {
  std::string state = XDGDir("XDG_STATE_HOME");
  return state.empty() ? DefaultStateHome(Home()) : state;
}

// The autostart entry below a configuration folder.
std::string AutostartEntryIn(std::string_view config) {
  return common::Join({config, "autostart", "vantrel.desktop"});
}

}  // namespace

std::string LocalPrefix() { return obf::D(obf::kInstallPrefix); }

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
  return {common::Join({"/", VNTL_BRAND_SUBDIR}), local};
}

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

UserFolders DefaultUserFolders(std::string_view home, unsigned uid) {
  return {AutostartEntryIn(DefaultConfigHome(home)), common::Join({DefaultStateHome(home), kProductFolder}),
          common::Join({"/run/user", std::to_string(uid), kProductFolder})};
}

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
