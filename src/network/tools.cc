#include "network/tools.h"

#include "obf/obf.h"

namespace vntl::network {

const Tools& Tools::Default() {
  static const Tools* tools = [] {
    auto* t = new Tools;
    t->networkConfig = obf::D(obf::kNetworkSetupTool);
    t->privilegedHelper = obf::D(obf::kPrivilegedHelperPath);
    t->cacheFlush = obf::D(obf::kCacheFlushTool);
    t->signal = obf::D(obf::kSignalTool);
    t->runner = platform::DefaultRunner();
    return t;
  }();
  return *tools;
}

std::string runOut(const Tools& tools, const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return tools.runner(argv, platform::RunOptions::CombinedOutput().WithTimeout(kToolTimeout)).out;
}

}  // namespace vntl::network
