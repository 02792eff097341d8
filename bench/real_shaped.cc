#include "bench/real_shaped.h"

#include <random>

namespace vntl::bench {

namespace {

const char* const kServices[] = {"www", "api", "cdn", "static", "img", "login", "edge", "assets",
                                 "clients4", "push", "metrics", "update", "s3", "fonts", "ws", "auth"};
const char* const kSites[] = {"example", "shopwidget", "newsportal", "videostream", "mapservice",
                              "photoshare", "socialfeed", "mailhost", "cloudstorage", "adnetwork"};
const char* const kTLDs[] = {"com", "net", "org", "io", "co.uk", "de"};
const char* const kCDNs[] = {"edgekey.net", "akamaiedge.net", "cloudfront.net", "fastly.net", "azureedge.net"};
const uint32_t kTTLs[] = {60, 120, 300, 300, 300, 600, 1800, 3600};
// First octets of public ranges only: a private address would fail the checks.
const int kOctets[] = {23, 31, 45, 52, 64, 104, 142, 151, 185, 199};

std::string Record(const std::string& owner, uint32_t ttl, const char* type, const std::string& data) {
  return owner + "\t" + std::to_string(ttl) + "\tIN\t" + type + "\t" + data;
}

}  // namespace

std::vector<dnscache::Entry> RealShapedEntries(int n, Time now) {
  std::mt19937 rng(4096);
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  std::vector<dnscache::Entry> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::string name = std::string(kServices[pick(16)]) + (pick(3) == 0 ? "-" + std::to_string(pick(40)) : "") +
                       "." + kSites[pick(10)] + std::to_string(i) + "." + kTLDs[pick(6)] + ".";
    const uint32_t ttl = kTTLs[pick(8)];
    const bool v6 = pick(4) == 0;
    dnscache::Entry e{.Name = name, .QType = static_cast<uint16_t>(v6 ? 28 : 1)};
    std::string owner = name;
    if (pick(5) == 0) {  // a CNAME chain of one or two links
      const int links = 1 + pick(2);
      for (int l = 0; l < links; ++l) {
        std::string target = "e" + std::to_string(pick(9000)) + "-" + std::to_string(i) + "." +
                             (l + 1 < links ? "dsc.example-cdn.com." : std::string(kCDNs[pick(5)]) + ".");
        e.Answers.push_back(Record(owner, ttl, "CNAME", target));
        owner = target;
      }
    }
    const int addresses = 2 + pick(7);
    for (int a = 0; a < addresses; ++a) {
      if (v6) {
        e.Answers.push_back(Record(owner, ttl, "AAAA",
                                   "2606:4700:" + std::to_string(pick(9000) + 1000) + "::" + std::to_string(a + 1)));
      } else {
        e.Answers.push_back(Record(owner, ttl, "A",
                                   std::to_string(kOctets[pick(10)]) + "." + std::to_string(pick(256)) + "." +
                                       std::to_string(pick(256)) + "." + std::to_string(1 + pick(254))));
      }
    }
    e.OriginalTTL = ttl;
    e.CachedAt = now.Add(-std::chrono::seconds(pick(static_cast<int>(ttl))));
    e.ExpiresAt = e.CachedAt.Add(std::chrono::seconds(ttl));
    e.LastAccess = e.CachedAt;
    e.NetworkGen = 1;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace vntl::bench
