#ifndef VNTL_BENCH_UDP_LOAD_H_
#define VNTL_BENCH_UDP_LOAD_H_

#include <chrono>
#include <string>
#include <vector>

namespace vntl::bench {

// What one load run saw: its wall time, the queries answered with at
// least one record, those that failed (no answer in time, an error code
// or an empty answer), and each answered query's latency in milliseconds.
struct LoadResult {
  double seconds = 0;
  int answered = 0;
  int failed = 0;
  std::vector<double> latencyMs;

  double PerSecond() const { return seconds > 0 ? answered / seconds : 0; }
  // The q-quantile of the latencies (q in [0, 1]); 0 when none.
  double Quantile(double q) const;
};

// RunUDPLoad asks the DNS server at `server` ("ip:port") for the A
// records of every name in turn over one UDP socket, keeping `inflight`
// queries outstanding; a query unanswered after `timeout` counts as
// failed and frees its place.
LoadResult RunUDPLoad(const std::string& server, const std::vector<std::string>& names, int inflight,
                      std::chrono::milliseconds timeout);

}  // namespace vntl::bench

#endif  // VNTL_BENCH_UDP_LOAD_H_
