/*
 * Turns a configuration text into the bound sockets the server answers on. ReadListenLine takes
 * the quoted value of the first line that starts with the listen prefix. ParseListenAddr then
 * requires a loopback IP with port 53 or a port of 1024 and up. BindListenSockets opens a UDP
 * socket and a listening TCP socket on exactly that address. Each is called on the result of the
 * one before.
 */
#include "dnswrapper/listen.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>

#include "common/hostport.h"
#include "common/quote.h"
#include "common/strings.h"
#include "platform/sock_addr.h"

namespace vntl::dnswrapper {

namespace {

constexpr uint16_t kDNSPort = 53;
// Ports below this need the bind capability, and 53 is the only one of them accepted.
constexpr uint16_t kFirstUnprivilegedPort = 1024;
// The server listens with its own backlog once it has the socket.
constexpr int kBacklog = 128;

// A socket of `type` on addr's family; IPv6 ones carry IPv6 alone, so the
// wrapper never holds more than the one address it was told.
Result<common::UniqueFd> openSocket(const platform::SockAddr& sa, int type) {
  common::UniqueFd fd(::socket(sa.family(), type, 0));
  if (!fd.valid()) return Fail(Error::Sys("socket", "", errno));
  const int on = 1;
  // IPV6_V6ONLY is set only on IPv6 sockets; IPv4 sockets have no such option.
  if (sa.family() == AF_INET6 && ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) != 0) {
    return Fail(Error::Sys("setsockopt", "IPV6_V6ONLY", errno));
  }
  return fd;
}

}  // namespace

Result<std::string> ReadListenLine(std::string_view conf) {
  for (const std::string& line : common::Lines(conf)) {
    // The prefix must start the line. The first line that has it decides the result, so a
    // malformed one fails even when a later line is well formed.
    if (!line.starts_with(kListenLinePrefix)) continue;
    std::string_view value = std::string_view(line).substr(kListenLinePrefix.size());
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
                        value.substr(1, value.size() - 2).find_first_of("\"\\") == std::string_view::npos;
    if (!quoted) return Fail("listen line is not one quoted address");
    return std::string(value.substr(1, value.size() - 2));
  }
  return Fail("names no listen address");
}

Result<ListenAddr> ParseListenAddr(std::string_view listen) {
  Result<common::HostPort> hp = common::SplitHostPort(listen);
  if (!hp) return Fail(hp.error());
  std::optional<platform::IPAddr> ip = platform::IPAddr::Parse(hp->host);
  if (!ip) return Failf("listen address {} is not an IP address", common::Quote(hp->host));
  if (!ip->IsLoopback()) return Failf("listen address {} is not a loopback address", ip->String());
  unsigned port = 0;
  const std::string& p = hp->port;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
  // from_chars takes no sign or spaces, so "+53" fails. "65536" parses but is over 65535, and a
  // value too big for unsigned sets ec.
  if (p.empty() || ec != std::errc() || end != p.data() + p.size() || port == 0 || port > 65535) {
    return Failf("listen port {} is not a port", common::Quote(p));
  }
  // For example, 80 and 1023 are refused, while 53 and 5353 are accepted.
  if (port != kDNSPort && port < kFirstUnprivilegedPort) {
    return Failf("listen port {} is neither 53 nor unprivileged", port);
  }
  return ListenAddr{*ip, static_cast<uint16_t>(port)};
}

Result<ListenSockets> BindListenSockets(const ListenAddr& addr) {
  const platform::SockAddr sa = platform::SockAddrOf(addr.ip, addr.port);
  const std::string where = platform::FormatSockAddr(sa.storage);
  ListenSockets out;

  // UDP is bound first, so an address that is already held fails at "bind udp" before any TCP
  // socket exists.
  Result<common::UniqueFd> udp = openSocket(sa, SOCK_DGRAM);
  if (!udp) return Fail(udp.error());
  if (::bind(udp->get(), sa.get(), sa.len) != 0) return Fail(Error::Sys("bind udp", where, errno));
  out.udp = std::move(*udp);

  Result<common::UniqueFd> tcp = openSocket(sa, SOCK_STREAM);
  if (!tcp) return Fail(tcp.error());
  // Lets a restarted server bind while connections of the last one are
  // still closing; it never lets two listeners share the address.
  const int on = 1;
  if (::setsockopt(tcp->get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    return Fail(Error::Sys("setsockopt", "SO_REUSEADDR", errno));
  }
  if (::bind(tcp->get(), sa.get(), sa.len) != 0) return Fail(Error::Sys("bind tcp", where, errno));
  if (::listen(tcp->get(), kBacklog) != 0) return Fail(Error::Sys("listen tcp", where, errno));
  out.tcp = std::move(*tcp);
  return out;
}

}  // namespace vntl::dnswrapper
