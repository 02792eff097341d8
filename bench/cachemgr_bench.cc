// The cache manager's bulk work: reading a large query log, and one full
// renewal pass over a cache of due entries against the local DNS-over-TLS
// test server. Needs loopback only; run inside a private network namespace.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "brand/config.h"
#include "common/file.h"
#include "dnscache/manager.h"
#include "dnscache/manager_peer.h"
#include "dnscache/query_log.h"
#include "dnscache/resolver.h"
#include "testing/dns/dns_server.h"
#include "testing/dns/test_ca.h"
#include "testing/temp_dir.h"

namespace vntl::dnscache {
namespace {

constexpr int kLogLines = 1'000'000;
// The brand's default bound for dns_cache.max_entries.
constexpr int kDueEntries = 4096;
const Time kNow = Time::Unix(1'700'000'000);

// A log as the DNS server writes it: time, type and name, the names drawn
// from a few thousand hosts of a few hundred sites.
std::string QueryLog() {
  static const char* kTypes[] = {"A", "AAAA", "A", "HTTPS", "A", "AAAA", "A", "TXT"};
  static const char* kLabels[] = {"www", "api", "cdn", "static", "img", "login", "mail", "edge-01"};
  std::string log;
  log.reserve(static_cast<size_t>(kLogLines) * 60);
  for (int i = 0; i < kLogLines; ++i) {
    int sec = i / 50;
    char time[32];
    std::snprintf(time, sizeof time, "2024-05-%02dT%02d:%02d:%02dZ", 1 + sec / 86400 % 28, sec / 3600 % 24,
                  sec / 60 % 60, sec % 60);
    log += "\"";
    log += time;
    log += "\" \"";
    log += kTypes[i % 8];
    log += "\" \"";
    log += kLabels[(i / 7) % 8];
    log += ".site" + std::to_string((i * 2654435761u) % 400) + ".example.com.\"\n";
  }
  return log;
}

// Lines per second through readNewLines, from the start of the log to its
// end, with a callback that does nothing.
void BM_ReadNewLines(benchmark::State& state) {
  testing::TempDir dir;
  std::string path = dir.WriteFile("dns-queries.log", QueryLog());
  int64_t names = 0;
  for (auto _ : state) {
    QueryLogPosition pos;
    QueryLogPass pass = readNewLines(path, pos, [&names](const std::string&) { ++names; });
    if (pass.err || pass.lines != kLogLines) state.SkipWithError("log not read whole");
  }
  state.SetItemsProcessed(state.iterations() * kLogLines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(common::ReadFile(path)->size()));
  benchmark::DoNotOptimize(names);
}
BENCHMARK(BM_ReadNewLines)->Unit(benchmark::kMillisecond);

Entry Due(int i) {
  std::string name = "host" + std::to_string(i) + ".example.com.";
  Time cached = kNow.Add(std::chrono::seconds(-270));
  return Entry{.Name = name,
               .QType = 1,
               .Answers = {name + "\t300\tIN\tA\t192.0.2.1", name + "\t300\tIN\tA\t192.0.2.2"},
               .OriginalTTL = 300,
               .CachedAt = cached,
               .ExpiresAt = cached.Add(std::chrono::seconds(300)),
               .LastAccess = cached,
               .NetworkGen = 1};
}

// One periodic pass over 4096 entries that all expire within the renewal
// margin: each is looked up over a DNS-over-TLS connection of its own,
// validated, stored, and the warm hosts file is written at the end.
void BM_RenewalPass(benchmark::State& state) {
  testing::TempDir home;
  testing::ScopedEnv homeEnv("HOME", home.path().c_str());
  testing::TestCA ca;
  std::string caFile = ca.WriteCertFile(home.path());
  testing::TLSTestServer server(ca, {.dns_names = {"dns.test"}}, testing::AnswerA({"192.0.2.1", "192.0.2.2"}));

  brand::Config config;
  config.dns_cache.enabled = true;
  config.dns_cache.max_entries = kDueEntries;
  config.dns_cache.lookup_timeout_sec = 4;
  config.dns_cache.fast_host_limit = 2;
  brand::PathSet paths;
  paths.state_file = "~/state.json";
  ManagerOptions options;
  options.now = [] { return kNow; };
  options.newResolver = [&](const std::vector<std::string>&, Duration timeout, bool) {
    return std::make_shared<Resolver>(std::vector<resolverEndpoint>{{server.addr(), true, "dns.test"}}, timeout,
                                      platform::TlsClientConfig{caFile});
  };
  auto m = NewManager(config, paths, std::move(options));
  ManagerPeer peer(*m);
  peer.Store().BumpNetworkGen();

  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kDueEntries; ++i) peer.Store().Put(Due(i));
    int before = server.queries();
    state.ResumeTiming();
    peer.renewDue(kNow, false);
    state.PauseTiming();
    if (server.queries() - before != kDueEntries) state.SkipWithError("not every entry was renewed");
    if (peer.Store().Snapshot().front().CachedAt != kNow) state.SkipWithError("entry not replaced");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kDueEntries);
}
BENCHMARK(BM_RenewalPass)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vntl::dnscache
