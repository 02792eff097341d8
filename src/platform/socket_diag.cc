#include "platform/socket_diag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"

namespace vntl::platform {

namespace {

constexpr int kTCPListen = 10;  // the kernel's TCP_LISTEN state

Result<std::vector<DiagSocket>> Failed(const char* call, int err) {
  return Fail(Error::Sys(call, "socket diagnostics", err));
}

}  // namespace

Result<std::vector<DiagSocket>> ListeningTCP(int family) {
  common::UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd.valid()) return Failed("socket", errno);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = static_cast<uint8_t>(family);
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = 1u << kTCPListen;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return Failed("send", errno);
  }

  std::vector<DiagSocket> out;
  alignas(nlmsghdr) std::array<char, 32768> buf;
  for (;;) {
    ssize_t n = ::recv(fd.get(), buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed("recv", errno);
    if (n == 0) return Fail("socket diagnostics: the kernel closed the answer early");
    int left = static_cast<int>(n);
    // The kernel's NLMSG_OK compares its unsigned length field with the
    // signed count it is given.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
#pragma GCC diagnostic pop
      if (h->nlmsg_type == NLMSG_DONE) return out;
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        return Failed("dump", e->error < 0 ? -e->error : EPROTO);
      }
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      DiagSocket s;
      s.port = ntohs(m->id.idiag_sport);
      s.inode = m->idiag_inode;
      if (m->idiag_family == AF_INET) {
        IPAddr::Bytes4 b;
        std::memcpy(b.data(), m->id.idiag_src, 4);
        s.ip = IPAddr::From4(b);
      } else {
        IPAddr::Bytes16 b;
        std::memcpy(b.data(), m->id.idiag_src, 16);
        s.ip = IPAddr::From16(b);
      }
      out.push_back(s);
    }
  }
}

}  // namespace vntl::platform
