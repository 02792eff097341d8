#ifndef VNTL_SAFE_REBIND_H_
#define VNTL_SAFE_REBIND_H_

#include "platform/ip_addr.h"

namespace vntl::safe {

// IsRebindIP reports whether an address must never be trusted as the answer
// for a public name: absent, loopback, link-local (unicast and multicast),
// unspecified, multicast, private (10/8, 172.16/12, 192.168/16, fc00::/7),
// shared address space (100.64/10) or benchmarking (198.18/15). IPv4-mapped
// IPv6 addresses are judged as IPv4. Everything else counts as public,
// 255.255.255.255, the documentation networks and 240/4 included.
bool IsRebindIP(const platform::IPAddr& ip);

}  // namespace vntl::safe

#endif  // VNTL_SAFE_REBIND_H_
