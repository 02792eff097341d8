#include "dnscache/client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd.h"
#include "platform/sock_addr.h"

namespace vntl::dnscache {

namespace {

using SteadyClock = std::chrono::steady_clock;

uint16_t WireID(std::string_view wire) {
  return static_cast<uint16_t>(static_cast<unsigned char>(wire[0]) << 8 | static_cast<unsigned char>(wire[1]));
}

}  // namespace

Result<dnsmsg::Message> UDPClient::Exchange(const dnsmsg::Message& query, std::string_view addr) const {
  auto deadline = SteadyClock::now() + timeout_;
  auto wire = dnsmsg::Pack(query);
  if (!wire) return std::unexpected(wire.error());
  Result<platform::SockAddr> sa = platform::ParseSockAddr(addr);
  if (!sa) return Failf("dial udp {}: {}", addr, sa.error());
  common::UniqueFd sock(socket(sa->family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return std::unexpected(Error::Sys("dial udp", addr, errno));
  // A connected socket only receives datagrams from the address asked.
  if (connect(sock.get(), sa->get(), sa->len) != 0) {
    return std::unexpected(Error::Sys("dial udp", addr, errno));
  }
  if (send(sock.get(), wire->data(), wire->size(), 0) < 0) {
    return std::unexpected(Error::Sys("write udp", addr, errno));
  }
  std::string buf(kUDPReceiveBuffer, '\0');
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return Failf("read udp {}: i/o timeout", addr);
    pollfd p{sock.get(), POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return std::unexpected(Error::Sys("read udp", addr, errno));
    if (ready <= 0) continue;
    iovec iov{buf.data(), buf.size()};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    ssize_t n = recvmsg(sock.get(), &mh, 0);
    if (n < 0) {
      // An ICMP error from the server (port closed) arrives here.
      if (errno == EAGAIN || errno == EINTR) continue;
      return std::unexpected(Error::Sys("read udp", addr, errno));
    }
    std::string_view got(buf.data(), static_cast<size_t>(n));
    // Anything that is not an answer to this query is someone else's, or
    // forged; keep waiting for the real one.
    if (got.size() < 2 || WireID(got) != query.id) continue;
    if (mh.msg_flags & MSG_TRUNC) return Failf("read udp {}: response larger than {} bytes", addr, kUDPReceiveBuffer);
    return dnsmsg::Unpack(got);
  }
}

}  // namespace vntl::dnscache
