/*
 * Converts between IP-literal "host:port" text and socket address structures. ParseSockAddr splits
 * the text, checks the port strictly, parses the host as an IP literal and passes both to
 * SockAddrOf, which fills a sockaddr_in or sockaddr_in6. FormatSockAddr goes the other way through
 * inet_ntop and JoinHostPort.
 */
#include "platform/sock_addr.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

#include "common/hostport.h"

namespace vntl::platform {

Result<SockAddr> ParseSockAddr(std::string_view hostport) {
  Result<common::HostPort> hp = common::SplitHostPort(hostport);
  if (!hp) return std::unexpected(hp.error());
  uint16_t port = 0;
  const char* end = hp->port.data() + hp->port.size();
  auto [stop, ec] = std::from_chars(hp->port.data(), end, port);
  // An empty port, a value above 65535 (from_chars reports it out of range) or trailing text such
  // as "53x" all give "unknown port".
  if (hp->port.empty() || ec != std::errc() || stop != end) return Fail("unknown port");
  std::optional<IPAddr> ip = IPAddr::Parse(hp->host);
  if (!ip) return Fail("host is not an IP address");
  return SockAddrOf(*ip, port);
}

SockAddr SockAddrOf(const IPAddr& ip, uint16_t port) {
  SockAddr sa;
  // IPv4-mapped IPv6 addresses also take this branch and become AF_INET.
  if (ip.Is4()) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&sa.storage);
    v4->sin_family = AF_INET;
    // The port is stored in network byte order, so 853 becomes the bytes 0x03 0x55.
    v4->sin_port = htons(port);
    IPAddr::Bytes4 b = ip.As4();
    std::memcpy(&v4->sin_addr, b.data(), b.size());
    // len tells connect or bind how many bytes of storage are in use.
    sa.len = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    std::memcpy(&v6->sin6_addr, ip.As16().data(), ip.As16().size());
    sa.len = sizeof(sockaddr_in6);
  }
  return sa;
}

std::string FormatSockAddr(const sockaddr_storage& storage) {
  char host[INET6_ADDRSTRLEN] = {};
  uint16_t port = 0;
  if (storage.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    port = ntohs(v4->sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    port = ntohs(v6->sin6_port);
  }
  return common::JoinHostPort(host, std::to_string(port));
}

}  // namespace vntl::platform
