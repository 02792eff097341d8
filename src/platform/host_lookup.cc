#include "platform/host_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace vntl::platform {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

std::optional<IPAddr> FromSockaddr(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    IPAddr::Bytes4 b;
    std::memcpy(b.data(), &in->sin_addr, 4);
    return IPAddr::From4(b);
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    IPAddr::Bytes16 b;
    std::memcpy(b.data(), &in6->sin6_addr, 16);
    return IPAddr::From16(b);
  }
  return std::nullopt;
}

}  // namespace

Error LookupError(std::string_view host, int code, int sys_errno) {
  std::string why;
  switch (code) {
    case EAI_NONAME:
    case EAI_NODATA:
      why = "no such host";
      break;
    case EAI_SYSTEM:
      why = ErrnoText(sys_errno != 0 ? sys_errno : EMFILE);
      break;
    default:
      why = gai_strerror(code);
  }
  return Error("lookup " + std::string(host) + ": " + why);
}

Result<std::vector<IPAddr>> LookupHost(std::string_view host) {
  if (host.empty()) return std::unexpected(LookupError(host, EAI_NONAME, 0));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* raw = nullptr;
  std::string name(host);
  errno = 0;
  int code = getaddrinfo(name.c_str(), nullptr, &hints, &raw);
  if (code != 0) return std::unexpected(LookupError(host, code, errno));
  std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
  std::vector<IPAddr> addrs;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    auto ip = FromSockaddr(ai->ai_addr);
    if (ip && std::find(addrs.begin(), addrs.end(), *ip) == addrs.end()) addrs.push_back(*ip);
  }
  return addrs;
}

HostLookup SystemHostLookup() { return &LookupHost; }

}  // namespace vntl::platform
