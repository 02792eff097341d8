#include "platformset/linux_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/path.h"
#include "common/strings.h"

namespace vntl::platformset {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string findTool(const std::string& searchPath, const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
  for (std::string_view dir : common::Split(searchPath, ":")) {
    // An empty or relative entry would look in the working folder.
    if (!dir.starts_with('/')) continue;
    std::string candidate = common::Join({dir, name});
    if (IsExecutableFile(candidate)) return candidate;
  }
  return "";
}

LinuxTools LinuxTools::Default() {
  LinuxTools t;
  const char* path = std::getenv("PATH");
  t.searchPath = path ? path : "/usr/local/bin:/usr/bin:/bin";
  t.runner = withTimeLimit(platform::DefaultRunner(), kToolTimeLimit);
  t.start = platform::StartDetached;
  return t;
}

}  // namespace vntl::platformset
