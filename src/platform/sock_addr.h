#ifndef VNTL_PLATFORM_SOCK_ADDR_H_
#define VNTL_PLATFORM_SOCK_ADDR_H_

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/ip_addr.h"

namespace vntl::platform {

// A socket address of an IP literal and a port, ready for connect or bind.
struct SockAddr {
  sockaddr_storage storage{};
  socklen_t len = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
};

// ParseSockAddr reads "IP:PORT" or "[IPv6]:PORT". Fails with the split
// error, "unknown port" or "host is not an IP address"; names are never
// looked up here.
Result<SockAddr> ParseSockAddr(std::string_view hostport);

// SockAddrOf is the address of ip at port; an IPv4 (or IPv4-mapped)
// address gives an IPv4 socket address.
SockAddr SockAddrOf(const IPAddr& ip, uint16_t port);

// FormatSockAddr prints an IPv4 or IPv6 socket address as "IP:PORT" or
// "[IPv6]:PORT".
std::string FormatSockAddr(const sockaddr_storage& storage);

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_SOCK_ADDR_H_
