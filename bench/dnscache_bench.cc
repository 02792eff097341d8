// The DNS cache's hot paths: storing and listing at the default size bound,
// saving and loading a full cache file, and one DNS-over-TLS exchange with
// the local test server.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/real_shaped.h"
#include "dnscache/cache.h"
#include "dnscache/cache_file.h"
#include "dnscache/resolver.h"
#include "testing/dns/dns_server.h"
#include "testing/dns/test_ca.h"
#include "testing/temp_dir.h"

namespace vntl::dnscache {
namespace {

// The brand's default bound for dns_cache.max_entries.
constexpr int kBound = 4096;
const Time kNow = Time::Unix(1'700'000'000);

Entry Sample(int i) {
  std::string name = "host" + std::to_string(i) + ".example.";
  return Entry{.Name = name,
               .QType = 1,
               .Answers = {name + "\t300\tIN\tA\t192.0.2." + std::to_string(i % 250 + 1),
                           name + "\t300\tIN\tA\t198.51.100." + std::to_string(i % 250 + 1)},
               .OriginalTTL = 300,
               .CachedAt = kNow,
               .ExpiresAt = kNow.Add(std::chrono::seconds(300)),
               .LastAccess = kNow,
               .NetworkGen = 1};
}

void Fill(Cache& c) {
  c.BumpNetworkGen();
  for (int i = 0; i < kBound; ++i) c.Put(Sample(i));
}

// Put into a full cache: every call stores a new key and evicts one.
void BM_PutEvicting(benchmark::State& state) {
  Cache c(kBound, [] { return kNow; });
  Fill(c);
  std::vector<Entry> fresh;
  for (int i = 0; i < kBound; ++i) fresh.push_back(Sample(kBound + i));
  size_t i = 0;
  for (auto _ : state) {
    c.Put(fresh[i++ % fresh.size()]);
  }
}
BENCHMARK(BM_PutEvicting);

// Put of a key already stored: replaced and moved to the front.
void BM_PutExisting(benchmark::State& state) {
  Cache c(kBound, [] { return kNow; });
  Fill(c);
  std::vector<Entry> same;
  for (int i = 0; i < kBound; ++i) same.push_back(Sample(i));
  size_t i = 0;
  for (auto _ : state) {
    c.Put(same[i++ % same.size()]);
  }
}
BENCHMARK(BM_PutExisting);

void BM_Snapshot(benchmark::State& state) {
  Cache c(kBound, [] { return kNow; });
  Fill(c);
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.Snapshot());
  }
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

// The parts of a save of real-shaped entries: the snapshot, and its
// encoding into the file's text.
void BM_SnapshotRealShaped(benchmark::State& state) {
  Cache c(kBound, [] { return kNow; });
  c.BumpNetworkGen();
  for (Entry& e : bench::RealShapedEntries(kBound, kNow)) c.Put(std::move(e));
  for (auto _ : state) benchmark::DoNotOptimize(c.Snapshot());
}
BENCHMARK(BM_SnapshotRealShaped)->Unit(benchmark::kMillisecond);

void BM_EncodeRealShaped(benchmark::State& state) {
  std::vector<Entry> snap = bench::RealShapedEntries(kBound, kNow);
  for (auto _ : state) benchmark::DoNotOptimize(encodeCacheFile(snap, 1, kNow));
}
BENCHMARK(BM_EncodeRealShaped)->Unit(benchmark::kMillisecond);

void BM_SaveFile(benchmark::State& state) {
  testing::TempDir dir;
  Cache c(kBound, [] { return kNow; });
  Fill(c);
  std::string path = dir.Path("dns-cache.lru.json");
  for (auto _ : state) {
    if (!SaveFile(path, c)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond);

void BM_LoadFile(benchmark::State& state) {
  testing::TempDir dir;
  Cache c(kBound, [] { return kNow; });
  Fill(c);
  std::string path = dir.Path("dns-cache.lru.json");
  if (!SaveFile(path, c)) state.SkipWithError("save failed");
  Cache target(kBound);
  for (auto _ : state) {
    if (!LoadFile(path, target)) state.SkipWithError("load failed");
  }
  if (target.Len() != static_cast<size_t>(kBound)) state.SkipWithError("entries lost");
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

// One Exchange over DNS over TLS: connect, handshake, query and answer,
// validation. Needs loopback only.
void BM_ExchangeDoT(benchmark::State& state) {
  testing::TempDir dir;
  testing::TestCA ca;
  testing::TLSTestServer server(ca, {.dns_names = {"dns.test"}}, testing::AnswerA({"192.0.2.1", "192.0.2.2"}));
  Resolver r({{server.addr(), true, "dns.test"}}, std::chrono::seconds(2), {ca.WriteCertFile(dir.path())});
  for (auto _ : state) {
    auto resp = r.Exchange("www.example.com", 1);
    if (!resp) state.SkipWithError(resp.error().message().c_str());
  }
}
BENCHMARK(BM_ExchangeDoT)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vntl::dnscache
