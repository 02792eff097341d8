#include "network/linux_tools.h"

#include <sys/stat.h>

#include "obf/obf.h"

namespace vntl::network {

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
    t->runner = platform::DefaultRunner();
    return t;
  }();
  return *tools;
}

}  // namespace vntl::network
