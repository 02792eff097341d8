/*
 * Locates the installed root-side helper, builds the shared default LinuxTools once, and wraps
 * command runs that put the program before its arguments and apply kToolTimeout.
 */
#include "network/linux_tools.h"

#include <sys/stat.h>

#include "layout/layout.h"
#include "network/tools.h"

namespace vntl::network {

namespace {

// The package and a local install each put the root-side programs in their
// own program folder, and the sudoers rule each installs names exactly
// that path.
std::string installedPrivilegedHelper() {
  const std::vector<std::string> folders = layout::LinuxProgramFolders();
  for (const std::string& folder : folders) {
    std::string path = folder + "/vntl-privileged-helper";
    struct stat st;
    // stat follows symlinks, and only a regular file is accepted, so a folder with the helper's
    // name is skipped.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  // When no folder holds the helper, the first folder's path is returned anyway.
  return folders.front() + "/vntl-privileged-helper";
}

}  // namespace

const LinuxTools& LinuxTools::Default() {
  // The static is initialised only once, even when first calls run concurrently, and the object is
  // never deleted, so the reference stays valid until exit.
  static const LinuxTools* tools = [] {
    auto* t = new LinuxTools;
    t->privilegedHelper = installedPrivilegedHelper();
    t->runner = platform::DefaultRunner();
    return t;
  }();
  return *tools;
}

std::string runOut(const LinuxTools& tools, const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Only the output is returned; the run's status is dropped.
  return tools.runner(argv, platform::RunOptions::Output().WithTimeout(kToolTimeout)).out;
}

Result<void> runTool(const LinuxTools& tools, const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return tools.runner(argv, platform::RunOptions::Silent().WithTimeout(kToolTimeout)).status;
}

bool pathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace vntl::network
