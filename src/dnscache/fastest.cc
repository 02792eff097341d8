#include "dnscache/fastest.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "dnsmsg/names.h"
#include "dnsmsg/record.h"
#include "dnsmsg/record_line.h"
#include "platform/ip_addr.h"

namespace vntl::dnscache {

namespace {

struct scoredAnswer {
  std::string line;
  std::string ip;
  Duration rtt{};
  bool ok = false;
};

// Probes every address with at most kMaxProbesInFlight at a time: workers
// take the next unprobed element until none is left, and each writes only
// the elements it took. The calling thread is one of the workers.
void probeAll(std::vector<scoredAnswer>& scored, const hostLatencyProber& prober) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < scored.size(); i = next++) {
      ProbeResult r = prober.Probe(scored[i].ip);
      scored[i].rtt = r.rtt;
      scored[i].ok = r.ok;
    }
  };
  size_t helpers = std::min<size_t>(scored.size(), kMaxProbesInFlight) - 1;
  std::vector<std::jthread> threads;
  threads.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers: the remaining workers take their share
    }
  }
  work();
}

bool faster(const scoredAnswer& a, const scoredAnswer& b) {
  if (a.ok != b.ok) return a.ok;
  if (a.rtt != b.rtt) return a.rtt < b.rtt;
  return a.ip < b.ip;
}

}  // namespace

std::optional<std::string> answerIP(std::string_view line) {
  std::optional<std::string> bytes;
  // The cache's own lines are read without the library's parser; the
  // warm hosts file reads every address of the cache on every pass.
  if (std::optional<dnsmsg::RecordLine> read = dnsmsg::ReadRecordLine(line)) {
    if (read->address.empty()) return std::nullopt;
    bytes = std::move(read->address);
  } else {
    auto rr = dnsmsg::Record::Parse(line);
    if (!rr || rr->IsNull()) return std::nullopt;
    bytes = rr->Address();
  }
  if (!bytes) return std::nullopt;
  platform::IPAddr ip;
  if (bytes->size() == 4) {
    platform::IPAddr::Bytes4 b;
    std::copy(bytes->begin(), bytes->end(), b.begin());
    ip = platform::IPAddr::From4(b);
  } else if (bytes->size() == 16) {
    platform::IPAddr::Bytes16 b;
    std::copy(bytes->begin(), bytes->end(), b.begin());
    ip = platform::IPAddr::From16(b);
  } else {
    return std::nullopt;
  }
  return ip.String();
}

std::vector<std::string> filterFastestAnswers(const std::vector<std::string>& lines, int limit,
                                              const hostLatencyProber* prober) {
  if (limit <= 0 || static_cast<size_t>(limit) >= lines.size() || prober == nullptr) return lines;
  std::vector<scoredAnswer> scored;
  for (const std::string& line : lines) {
    if (auto ip = answerIP(line)) scored.push_back(scoredAnswer{line, std::move(*ip)});
  }
  if (static_cast<size_t>(limit) >= scored.size()) return lines;
  probeAll(scored, *prober);
  std::stable_sort(scored.begin(), scored.end(), faster);
  std::unordered_set<std::string> kept, addressLines;
  for (int i = 0; i < limit; ++i) kept.insert(scored[i].line);
  for (const scoredAnswer& s : scored) addressLines.insert(s.line);
  // Lines without an address (the CNAME chain leading to the addresses)
  // stay: without them the answer's owners no longer lead from the name
  // asked for to its addresses, and the entry would fail its own checks.
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (kept.contains(line) || !addressLines.contains(line)) out.push_back(line);
  }
  return out;
}

Entry entryFastestHosts(int limit, const hostLatencyProber* prober, Entry e) {
  if (limit <= 0 || prober == nullptr) return e;
  if (e.QType != dnsmsg::kTypeA && e.QType != dnsmsg::kTypeAAAA) return e;
  std::vector<std::string> kept = filterFastestAnswers(e.Answers, limit, prober);
  if (kept.size() != e.Answers.size()) e.Answers = std::move(kept);
  return e;
}

}  // namespace vntl::dnscache
