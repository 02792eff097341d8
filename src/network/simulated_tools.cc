/*
 * Fills a tool table whose program paths come from mac.ToolPath for each program of the same name,
 * with the helper path under mac.root(). The real runner then runs the simulated Mac's programs.
 */
#include "network/simulated_tools.h"

#include "common/path.h"

namespace vntl::network {

Tools SimulatedTools(const testing::SimulatedMac& mac) {
  Tools t;
  t.networkConfig = mac.ToolPath("networksetup");
  t.ipconfig = mac.ToolPath("ipconfig");
  t.ifconfig = mac.ToolPath("ifconfig");
  t.route = mac.ToolPath("route");
  t.defaults = mac.ToolPath("defaults");
  t.sudo = mac.ToolPath("sudo");
  t.privilegedHelper = common::Join({mac.root(), "vntl-privileged-helper"});
  t.cacheFlush = mac.ToolPath("dscacheutil");
  t.signal = mac.ToolPath("killall");
  t.runner = platform::DefaultRunner();
  return t;
}

}  // namespace vntl::network
