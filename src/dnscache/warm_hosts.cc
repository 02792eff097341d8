/*
 * Builds hosts-file text from a snapshot of cache entries, writing one "address host" line for
 * each address of each live A or AAAA entry. When an entry holds more addresses than the limit,
 * warmHostIPs lets filterFastestAnswers, with the prober, choose among its address lines.
 * WarmPicks keeps that choice per Key(name, type) for as long as the entry's CachedAt is
 * unchanged. warmHostsText calls For for each entry and then Sweep, so a kept pick that no pass
 * asked for is dropped at the end of that pass.
 */
#include "dnscache/warm_hosts.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "common/strings.h"
#include "dnsmsg/names.h"
#include "platform/ip_addr.h"

namespace vntl::dnscache {

std::string hostLabel(std::string_view name) {
  std::string label = common::ToLower(dnsmsg::Fqdn(name));
  label.pop_back();
  return label;
}

std::vector<std::string> aRecordIPs(const Entry& e) {
  std::vector<std::string> ips;
  for (const std::string& line : e.Answers) {
    if (auto ip = answerIP(line)) ips.push_back(std::move(*ip));
  }
  return ips;
}

// Addresses come back in answer order when they fit the limit or the limit is zero or negative.
// Otherwise only address-bearing lines are handed to the filter, and repeated IPs in its result
// are kept once, in first-seen order.
std::vector<std::string> warmHostIPs(int limit, const hostLatencyProber* prober, const Entry& e) {
  std::vector<std::string> all = aRecordIPs(e);
  if (limit <= 0 || all.size() <= static_cast<size_t>(limit)) return all;
  std::vector<std::string> addressLines;
  for (const std::string& line : e.Answers) {
    if (answerIP(line)) addressLines.push_back(line);
  }
  std::vector<std::string> picked;
  std::unordered_set<std::string> seen;
  for (const std::string& line : filterFastestAnswers(addressLines, limit, prober)) {
    std::optional<std::string> ip = answerIP(line);
    if (ip && seen.insert(*ip).second) picked.push_back(std::move(*ip));
  }
  // The filter chose nothing usable, so the first addresses are taken instead: with 5 addresses
  // and limit 2, the first two.
  if (picked.empty()) picked.assign(all.begin(), all.begin() + limit);
  return picked;
}

std::vector<std::string> WarmPicks::For(int limit, const hostLatencyProber* prober, const Entry& e) {
  // Only an entry with more addresses than the limit is ever probed; the
  // answer count bounds the address count without parsing a record.
  if (limit <= 0 || e.Answers.size() <= static_cast<size_t>(limit)) return warmHostIPs(limit, prober, e);
  std::string key = Key(e.Name, e.QType);
  auto it = picks_.find(key);
  // A stored pick is reused only for the same CachedAt, so a refreshed entry is probed again.
  // Marking it used keeps it through the next Sweep.
  if (it != picks_.end() && it->second.cachedAt == e.CachedAt) {
    it->second.used = true;
    return it->second.ips;
  }
  std::vector<std::string> ips = warmHostIPs(limit, prober, e);
  picks_.insert_or_assign(std::move(key), Pick{e.CachedAt, ips});
  return ips;
}

// Drops every pick not reused since the previous Sweep, then clears the marks so the next pass
// must reuse a pick again to keep it.
void WarmPicks::Sweep() {
  std::erase_if(picks_, [](const auto& item) { return !item.second.used; });
  for (auto& [key, p] : picks_) p.used = false;
}

std::string warmHostsText(const std::vector<Entry>& snapshot, Time now, int limit,
                          const hostLatencyProber* prober, WarmPicks* picks) {
  std::string out = std::string(kWarmHostsHeader) + "\n\n";
  std::set<std::pair<std::string, std::string>> written;
  for (const Entry& e : snapshot) {
    if (e.QType != dnsmsg::kTypeA && e.QType != dnsmsg::kTypeAAAA) continue;
    if (!e.ExpiresAt.After(now) || !entryValid(e)) continue;
    std::string host = hostLabel(e.Name);
    if (host.empty()) continue;
    for (const std::string& text : picks ? picks->For(limit, prober, e) : warmHostIPs(limit, prober, e)) {
      // Parsing and reprinting normalise each address, so two spellings of one address give one
      // line for the host.
      std::optional<platform::IPAddr> ip = platform::IPAddr::Parse(text);
      if (!ip) continue;
      std::string addr = ip->String();
      if (!written.emplace(addr, host).second) continue;
      out += addr + " " + host + "\n";
    }
  }
  // With no lines written, the text still ends with the empty marker line after the header.
  if (written.empty()) out += std::string(kWarmHostsEmpty) + "\n";
  if (picks) picks->Sweep();
  return out;
}

}  // namespace vntl::dnscache
