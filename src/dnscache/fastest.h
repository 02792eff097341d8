#ifndef VNTL_DNSCACHE_FASTEST_H_
#define VNTL_DNSCACHE_FASTEST_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"
#include "dnscache/entry.h"

namespace vntl::dnscache {

// How many probes filterFastestAnswers runs at the same time, at most.
inline constexpr int kMaxProbesInFlight = 16;

// The outcome of one probe: how long the connection took, and whether one
// was made at all.
struct ProbeResult {
  Duration rtt{};
  bool ok = false;
};

// hostLatencyProber measures how quickly an address accepts a connection.
// tcpLatencyProber is the real one; tests use their own. Probe may be
// called from several threads at once.
class hostLatencyProber {
 public:
  virtual ~hostLatencyProber() = default;
  virtual ProbeResult Probe(std::string_view ip) const = 0;
};

// answerIP returns the address of an A or AAAA record text in standard
// form (dotted quad for IPv4 and IPv4-mapped addresses); nullopt for other
// records and for text that does not parse.
std::optional<std::string> answerIP(std::string_view line);

// filterFastestAnswers keeps the `limit` answer lines whose addresses
// connect fastest, and every line without an address (a CNAME record), in
// their input order. The lines come back unchanged when the limit is 0 or less,
// when there is no prober, or when there are no more address lines than
// the limit. Probes run on up to 16 threads of their own, all finished
// before it returns; the caller holds no lock meanwhile.
std::vector<std::string> filterFastestAnswers(const std::vector<std::string>& lines, int limit,
                                              const hostLatencyProber* prober);

// entryFastestHosts filters the answers of an A or AAAA entry with
// filterFastestAnswers; other entries, and the other sections, are left
// alone.
Entry entryFastestHosts(int limit, const hostLatencyProber* prober, Entry e);

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_FASTEST_H_
