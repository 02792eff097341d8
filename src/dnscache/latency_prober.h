#ifndef VNTL_DNSCACHE_LATENCY_PROBER_H_
#define VNTL_DNSCACHE_LATENCY_PROBER_H_

#include <string_view>

#include "common/time.h"
#include "dnscache/fastest.h"

namespace vntl::dnscache {

// Used when a prober is made with a timeout of 0 or less.
inline constexpr Duration kDefaultProbeTimeout = std::chrono::milliseconds(750);

// tcpLatencyProber measures an address by opening a TCP connection to its
// port 443, then to its port 80, and closing it at once. Immutable; any
// number of threads may probe at once.
class tcpLatencyProber final : public hostLatencyProber {
 public:
  explicit tcpLatencyProber(Duration timeout) : timeout(timeout) {}

  // Returns the time the first successful connection took and true; the
  // timeout and false when neither port accepts within the timeout (each
  // attempt has the whole timeout); zero and false for text that is not an
  // IP address.
  ProbeResult Probe(std::string_view ip) const override;

  Duration timeout;  // one connection attempt; 750 ms when 0 or less
};

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_LATENCY_PROBER_H_
