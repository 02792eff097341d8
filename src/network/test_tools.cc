#include "network/test_tools.h"

#include "common/path.h"

namespace vntl::network {

platform::DarwinTools SimulatedTools(const testing::SimulatedMac& mac) {
  platform::DarwinTools t;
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

platform::LinuxTools SimulatedLinuxTools(const testing::SimulatedLinux& sim) {
  platform::LinuxTools t;
  t.nmcli = sim.ToolPath("nmcli");
  t.resolvectl = sim.ToolPath("resolvectl");
  t.ip = sim.ToolPath("ip");
  t.nscd = sim.ToolPath("nscd");
  t.sudo = sim.ToolPath("sudo");
  t.privilegedHelper = sim.Path("vntl-privileged-helper");
  t.resolvConf = sim.Path("etc/resolv.conf");
  t.savedResolvConf = sim.Path("var/lib/vantrel/resolv.conf.dhcp");
  t.resolvedSocket = sim.Path("run/systemd/resolve/io.systemd.Resolve");
  t.networkdLeases = sim.Path("run/systemd/netif/leases");
  t.procRoute = sim.Path("proc/net/route");
  t.procIPv6Route = sim.Path("proc/net/ipv6_route");
  t.runner = platform::DefaultRunner();
  return t;
}

}  // namespace vntl::network
