#ifndef VNTL_PLATFORM_SOCKET_DIAG_H_
#define VNTL_PLATFORM_SOCKET_DIAG_H_

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "platform/ip_addr.h"

namespace vntl::platform {

// One socket as the kernel's socket diagnostics list it.
struct DiagSocket {
  IPAddr ip;          // the local address; IPv6 sockets give 16 bytes
  uint16_t port = 0;  // the local port
  uint64_t inode = 0;
};

// ListeningTCP asks the kernel for the TCP sockets of `family` (AF_INET or
// AF_INET6) that listen in this network namespace, over its socket
// diagnostics netlink socket. Unlike reading /proc/net/tcp, which walks
// every connection the namespace holds, only the listeners are visited;
// a status refresh asks this every time. Errors: "socket diagnostics: ..."
// with the failing call.
Result<std::vector<DiagSocket>> ListeningTCP(int family);

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_SOCKET_DIAG_H_
