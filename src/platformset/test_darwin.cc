#include "platformset/test_darwin.h"

namespace vntl::platformset {

platform::DarwinTools SimulatedDarwinTools(const testing::SimulatedMac& mac) {
  platform::DarwinTools tools = platform::DarwinTools::RootedAt(mac.root());
  tools.start = [&mac](const std::vector<std::string>& argv) { return mac.Start(argv); };
  return tools;
}

}  // namespace vntl::platformset
