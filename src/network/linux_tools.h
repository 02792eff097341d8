#ifndef VNTL_NETWORK_LINUX_TOOLS_H_
#define VNTL_NETWORK_LINUX_TOOLS_H_

#include <string>

#include "platform/process.h"

namespace vntl::network {

// LinuxTools names the programs and files the Linux system DNS backends,
// the Linux monitor and the Linux privileged helper use, and the runner
// that starts the programs. The defaults are the installed system's; tests
// point the fields at the simulated Linux or at temporary files. Absolute
// tool paths, because the helper runs under sudo's reset search path. A
// value, immutable once built; copies may be used from any thread.
struct LinuxTools {
  std::string nmcli = "/usr/bin/nmcli";
  std::string resolvectl = "/usr/bin/resolvectl";
  std::string ip = "/sbin/ip";  // iproute2 installs it there, merged /usr or not
  std::string nscd = "/usr/sbin/nscd";
  std::string sudo = "/usr/bin/sudo";
  std::string privilegedHelper;  // installed path of vntl-privileged-helper
  // The file resolvers read when neither NetworkManager nor
  // systemd-resolved runs, and the root-owned copy of what it held before
  // the first change, which restoring puts back byte for byte.
  std::string resolvConf = "/etc/resolv.conf";
  std::string savedResolvConf = "/var/lib/vantrel/resolv.conf.dhcp";
  // systemd-resolved's socket exists while it runs; systemd-networkd keeps
  // each link's DHCP lease in this folder, named by interface index.
  std::string resolvedSocket = "/run/systemd/resolve/io.systemd.Resolve";
  std::string networkdLeases = "/run/systemd/netif/leases";
  // The kernel's routing tables of this network namespace.
  std::string procRoute = "/proc/net/route";
  std::string procIPv6Route = "/proc/net/ipv6_route";
  platform::CommandRunner runner;

  // The installed system's tools and files and the real process runner.
  static const LinuxTools& Default();
};

}  // namespace vntl::network

#endif  // VNTL_NETWORK_LINUX_TOOLS_H_
