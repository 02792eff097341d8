#include "network/linux_tools.h"

#include <sys/stat.h>

#include "network/tools.h"
#include "obf/obf.h"

namespace vntl::network {

const LinuxTools& LinuxTools::Default() {
  static const LinuxTools* tools = [] {
    auto* t = new LinuxTools;
    t->privilegedHelper = obf::D(obf::kPrivilegedHelperPath);
    t->runner = platform::DefaultRunner();
    return t;
  }();
  return *tools;
}

std::string runOut(const LinuxTools& tools, const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return tools.runner(argv, platform::RunOptions::Output().WithTimeout(kToolTimeout)).out;
}

Result<void> runTool(const LinuxTools& tools, const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return tools.runner(argv, platform::RunOptions::Silent().WithTimeout(kToolTimeout)).status;
}

bool pathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace vntl::network
