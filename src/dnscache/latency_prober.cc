#include "dnscache/latency_prober.h"

#include <unistd.h>

#include "platform/ip_addr.h"
#include "platform/sock_addr.h"
#include "platform/tcp_dial.h"

namespace vntl::dnscache {

namespace {

using Steady = std::chrono::steady_clock;

// Tried in this order: the port most hosts serve, then plain web.
constexpr uint16_t kProbePorts[] = {443, 80};

// True when a TCP connection to ip:port is made before the deadline; the
// connection is closed at once.
bool connectWithin(const platform::IPAddr& ip, uint16_t port, Steady::time_point deadline) {
  // The connection is closed as the descriptor goes out of scope.
  return platform::DialTCP(platform::SockAddrOf(ip, port), deadline).has_value();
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
