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

}  // namespace vntl::network
