#ifndef VNTL_NETWORK_IDENTITY_H_
#define VNTL_NETWORK_IDENTITY_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux_tools.h"
#include "network/system_dns.h"
#include "platform/darwin_tools.h"

namespace vntl::network {

// NetworkIdentity names the network the machine is on: the default route's
// interface and gateway, the Wi-Fi network and the resolvers DHCP handed
// out there. The heartbeat compares the identity read before an alert with
// the one after it: the same network coming back is no network change.
struct NetworkIdentity {
  std::string routeInterface;  // "" when there is no default route
  std::string gateway;
  std::string wifiNetwork;
  std::vector<std::string> dhcpServers;

  // An identity without a route interface says nothing about the network.
  bool Known() const { return !routeInterface.empty(); }
  friend bool operator==(const NetworkIdentity&, const NetworkIdentity&) = default;
};

// The identity on macOS: "route -n get default" for the interface and the
// gateway, the Wi-Fi network of the Wi-Fi interface, and the DHCP servers
// of the route's interface. Runs four commands; never fails.
NetworkIdentity darwinNetworkIdentity(const platform::DarwinTools& tools);

// The identity on Linux: the default route's interface and gateway from the
// kernel's table and the DHCP servers `dhcp` reads for that interface.
// Linux gives no Wi-Fi network name without NetworkManager's help; the
// gateway and the resolvers tell networks apart instead. Never fails.
NetworkIdentity linuxNetworkIdentity(const platform::LinuxTools& tools, DHCP& dhcp);

// The gateway of the IPv4 default route through `iface` in the text of
// /proc/net/route, dotted; "" when there is none.
std::string defaultGatewayIn(std::string_view ipv4Table, std::string_view iface);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_IDENTITY_H_
