#include "platformset/linux_tools.h"

#include <cstdlib>

#include "platform/look_path.h"

namespace vntl::platformset {

std::string findTool(const std::string& searchPath, const std::string& name) {
  Result<std::string> found = platform::LookPath(name, searchPath);
  // A path given as such is checked here, so that a missing program is
  // reported before anything is started.
  if (!found || !platform::IsExecutableFile(*found)) return "";
  return *found;
}

LinuxTools LinuxTools::Default() {
  LinuxTools t;
  const char* path = std::getenv("PATH");
  t.searchPath = path ? path : "/usr/local/bin:/usr/bin:/bin";
  t.runner = platform::DefaultRunner();
  t.start = platform::StartDetached;
  return t;
}

}  // namespace vntl::platformset
