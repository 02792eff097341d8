#include "platform/linux_tools.h"

#include <sys/stat.h>

#include <cstdlib>

#include "obf/obf.h"
#include "platform/look_path.h"

namespace vntl::platform {

namespace {

// The package installs the root-side programs in /usr/lib/vantrel and
// scripts/run in /usr/local/lib/vantrel; the sudoers rule each installs
// names exactly that path.
std::string installedPrivilegedHelper() {
  for (const std::string& prefix : {std::string("/usr"), obf::D(obf::kInstallPrefix)}) {
    std::string path = prefix + "/lib/vantrel/vntl-privileged-helper";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return "/usr/lib/vantrel/vntl-privileged-helper";
}

}  // namespace

const LinuxTools& LinuxTools::Default() {
  static const LinuxTools* tools = [] {
    auto* t = new LinuxTools;
    t->privilegedHelper = installedPrivilegedHelper();
    const std::string prefix = obf::D(obf::kInstallPrefix);
    t->installedExecutables = {"/usr/lib/vantrel", prefix + "/lib/vantrel"};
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
