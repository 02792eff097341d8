#ifndef VNTL_NETWORK_LINUX_ROUTE_H_
#define VNTL_NETWORK_LINUX_ROUTE_H_

#include <string>
#include <string_view>

#include "platform/linux_tools.h"

namespace vntl::network {

// The interface of the first usable default route in the kernel's tables
// of this network namespace, IPv4 first, then IPv6; "" when there is none.
// A route counts when it is up and not a reject route (the kernel keeps an
// unreachable IPv6 default on "lo"); it needs no gateway, since a
// point-to-point link routes without one.
std::string defaultRouteInterface(const platform::LinuxTools& tools);

// The same, from the texts of /proc/net/route and /proc/net/ipv6_route.
std::string defaultRouteInterfaceIn(std::string_view ipv4Table, std::string_view ipv6Table);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_LINUX_ROUTE_H_
