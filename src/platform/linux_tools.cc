#include "platform/linux_tools.h"

#include <sys/stat.h>

#include <cstdlib>

#include "layout/layout.h"
#include "obf/obf.h"
#include "platform/look_path.h"

namespace vntl::platform {

namespace {

// The package and a local install each put the root-side programs in their
// own program folder, and the sudoers rule each installs names exactly
// that path.
std::string installedPrivilegedHelper(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    std::string path = folder + "/vntl-privileged-helper";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return folders.front() + "/vntl-privileged-helper";
}

}  // namespace

const LinuxTools& LinuxTools::Default() {
  static const LinuxTools* tools = [] {
    auto* t = new LinuxTools;
    t->installedExecutables = layout::LinuxProgramFolders();
    t->privilegedHelper = installedPrivilegedHelper(t->installedExecutables);
    const std::string prefix = obf::D(obf::kInstallPrefix);
    const char* path = std::getenv("PATH");
    t->searchPath = path ? path : prefix + "/bin:/usr/bin:/bin";
    t->runner = DefaultRunner();
    t->start = StartDetached;
    return t;
  }();
  return *tools;
}

std::string LinuxTools::Find(const std::string& name) const {
  Result<std::string> found = LookPath(name, searchPath);
  // A path given as such is checked here, so that a missing program is
  // reported before anything is started.
  if (!found || !IsExecutableFile(*found)) return "";
  return *found;
}

}  // namespace vntl::platform
