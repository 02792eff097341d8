#include "dnscache/latency_prober.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ip_addr.h"

namespace vntl::dnscache {

namespace {

using Steady = std::chrono::steady_clock;

// Tried in this order: the port most hosts serve, then plain web.
constexpr uint16_t kProbePorts[] = {443, 80};

socklen_t sockAddr(const platform::IPAddr& ip, uint16_t port, sockaddr_storage* ss) {
  *ss = {};
  if (ip.Is4()) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(ss);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    platform::IPAddr::Bytes4 b = ip.As4();
    std::memcpy(&v4->sin_addr, b.data(), b.size());
    return sizeof(sockaddr_in);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(ss);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(port);
  std::memcpy(&v6->sin6_addr, ip.As16().data(), ip.As16().size());
  return sizeof(sockaddr_in6);
}

// Waits until fd is writable or the deadline passes; false on timeout.
bool waitWritable(int fd, Steady::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// True when a TCP connection to ip:port is made before the deadline; the
// connection is closed at once.
bool connectWithin(const platform::IPAddr& ip, uint16_t port, Steady::time_point deadline) {
  sockaddr_storage ss;
  socklen_t len = sockAddr(ip, port, &ss);
  int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&ss), len) == 0;
  if (!ok && errno == EINPROGRESS && waitWritable(fd, deadline)) {
    int err = 0;
    socklen_t elen = sizeof err;
    ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen) == 0 && err == 0;
  }
  close(fd);
  return ok;
}

}  // namespace

ProbeResult tcpLatencyProber::Probe(std::string_view text) const {
  std::optional<platform::IPAddr> ip = text.empty() ? std::nullopt : platform::IPAddr::Parse(text);
  if (!ip) return {Duration::zero(), false};
  Duration limit = timeout <= Duration::zero() ? kDefaultProbeTimeout : timeout;
  for (uint16_t port : kProbePorts) {
    Steady::time_point start = Steady::now();
    if (connectWithin(*ip, port, start + limit)) return {Steady::now() - start, true};
  }
  return {limit, false};
}

}  // namespace vntl::dnscache
