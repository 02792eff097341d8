// Side-by-side measurements of the cache's work against the yardsticks it
// is held to, in one run, each printed with its ratio and its goal:
//   - renewal passes of 4096 and of 1024 due entries over DNS over TLS at
//     20 ms round trips (a proxy holding each chunk 10 ms each way),
//     against Knot Resolver forwarding the same number of names over the
//     same upstreams with 50 in flight;
//   - warm names answered by the server from its hosts file, against cold
//     names it forwards;
//   - name extraction from 1 M query-log lines, against grep -oP;
//   - a line appended to the query log until its name reaches the lookup;
//   - a burst of 4096 new names in the query log until all are learned,
//     over the same upstreams, with the lookups it took;
//   - saving and loading a cache file of 4096 entries shaped like a real
//     cache's, against a plain JSON dump and parse of the same bytes.
// It moves itself into a private network and mount namespace first (run
// as root), with a test CA as the only trusted root: nothing leaves the
// machine.
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/file.h"
#include "bench/real_shaped.h"
#include "bench/udp_load.h"
#include "common/mutex.h"
#include "common/path.h"
#include "dnscache/cache_file.h"
#include "dnscache/fastest.h"
#include "dnscache/manager.h"
#include "dnscache/manager_peer.h"
#include "dnscache/query_log.h"
#include "dnscache/test_query_name_pattern.h"
#include "dnsmsg/message.h"
#include "dnsrun/runner.h"
#include "dravikfile/render.h"
#include "platform/sock_addr.h"
#include "safe/atomic_write.h"
#include "testing/dns/dns_server.h"
#include "testing/dns/test_ca.h"
#include "testing/server/server_sandbox.h"
#include "testing/temp_dir.h"

namespace vntl::dnscache {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kEntries = 4096;
constexpr int kSmallPass = 1024;
// The brand's renew_concurrency.
constexpr int kBrandConcurrency = static_cast<int>(brand::kDefaultRenewConcurrency);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <typename F>
double Timed(F f) {
  auto start = Clock::now();
  f();
  return Seconds(Clock::now() - start);
}

// Best of n runs: the machine is shared, the minimum is the cost.
template <typename F>
double Best(int n, F f) {
  double best = 1e9;
  for (int i = 0; i < n; ++i) best = std::min(best, Timed(f));
  return best;
}

void Row(const char* what, double ours, const char* other, double theirs, const char* goal) {
  std::printf("%-44s ours %10.4f s | %-22s %10.4f s | ratio %6.2fx | goal %s\n", what, ours, other, theirs,
              theirs / ours, goal);
}

Entry Sample(int i, Time now, int ttl) {
  std::string name = "host" + std::to_string(i) + ".example.";
  return Entry{.Name = name,
               .QType = 1,
               .Answers = {name + "\t300\tIN\tA\t192.0.2." + std::to_string(i % 250 + 1)},
               .OriginalTTL = 300,
               .CachedAt = now.Add(std::chrono::seconds(ttl - 300)),
               .ExpiresAt = now.Add(std::chrono::seconds(ttl)),
               .LastAccess = now,
               .NetworkGen = 1};
}

// CPU time of this process's threads by name, in seconds, from each
// thread's scheduler statistics (nanoseconds on the CPU, user and kernel),
// and the read and write system calls they made (the kernel's syscr and
// syscw). The product's threads are the calling thread and "dot-upstream";
// the benchmark's own are "delay-proxy" and "test-server".
struct ThreadUse {
  double cpu = 0;
  double reads = 0;
  double writes = 0;
};

double IOField(const std::string& io, const char* key) {
  size_t at = io.find(key);
  return at == std::string::npos ? 0 : std::strtod(io.c_str() + at + std::strlen(key), nullptr);
}

std::map<std::string, ThreadUse> ThreadCPU() {
  std::map<std::string, ThreadUse> out;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (dirent* d = readdir(dir)) {
    if (d->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + d->d_name;
    std::string name = common::ReadFile(base + "/comm").value_or("?");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    const std::string sched = common::ReadFile(base + "/schedstat").value_or("0");
    const std::string io = common::ReadFile(base + "/io").value_or("");
    ThreadUse& use = out[name];
    use.cpu += std::strtod(sched.c_str(), nullptr) / 1e9;
    use.reads += IOField(io, "syscr:");
    use.writes += IOField(io, "syscw:");
  }
  closedir(dir);
  return out;
}

// What was spent between two ThreadCPU readings: the product's CPU and
// read and write calls (every thread not named as the benchmark's), and
// the benchmark's proxy and server's CPU.
struct CPUSplit {
  double product = 0;
  double bench = 0;
  double productReads = 0;
  double productWrites = 0;
};

CPUSplit CPUBetween(const std::map<std::string, ThreadUse>& before, const std::map<std::string, ThreadUse>& after) {
  CPUSplit split;
  for (const auto& [name, use] : after) {
    auto it = before.find(name);
    const ThreadUse was = it == before.end() ? ThreadUse{} : it->second;
    const double spent = use.cpu - was.cpu;
    if (name == "delay-proxy" || name == "test-server") {
      split.bench += spent;
    } else {
      split.product += spent;
      split.productReads += use.reads - was.reads;
      split.productWrites += use.writes - was.writes;
    }
    if (getenv("CPU_DETAIL")) {
      std::printf("    %s %.3f s, %.0f reads, %.0f writes\n", name.c_str(), spent, use.reads - was.reads,
                  use.writes - was.writes);
    }
  }
  return split;
}

// A TCP proxy that holds every chunk 10 ms in each direction, standing in
// for the distance to a real upstream (netem is not always at hand).
class DelayProxy {
 public:
  DelayProxy(const std::string& listen, const std::string& target) : target_(target) {
    auto sa = platform::ParseSockAddr(listen);
    fd_ = socket(sa->family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd_, sa->get(), sa->len) != 0 || listen_(fd_) != 0) std::abort();
    accept_ = std::jthread([this](std::stop_token stop) { Accept(stop); });
  }
  ~DelayProxy() {
    accept_.request_stop();
    shutdown(fd_, SHUT_RDWR);
    accept_.join();
    close(fd_);
  }

 private:
  static int listen_(int fd) { return ::listen(fd, 64); }

  void Accept(std::stop_token stop) {
    std::vector<std::jthread> pipes;
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int in = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (in < 0) continue;
      auto sa = platform::ParseSockAddr(target_);
      int out = socket(sa->family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(out, sa->get(), sa->len) != 0) {
        close(in);
        close(out);
        continue;
      }
      int one = 1;
      setsockopt(in, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      pipes.emplace_back([in, out] { Pipe(in, out); });
      pipes.emplace_back([in, out] { Pipe(out, in); });
      for (std::jthread& t : pipes) pthread_setname_np(t.native_handle(), "delay-proxy");
    }
  }

  // Copies from one socket to the other, each chunk 10 ms late, on one
  // thread: it sleeps in ppoll until the next chunk is due or more
  // arrives, and sends what has come due in one piece, so that the
  // stand-in for the distance costs few system calls and no hand-off
  // between threads (it shares the two cores with what is measured).
  static void Pipe(int from, int to) {
    struct Chunk {
      Clock::time_point due;
      std::string data;
    };
    std::deque<Chunk> q;
    bool open = true;
    char buf[65536];
    while (open || !q.empty()) {
      const auto now = Clock::now();
      std::string out;
      while (!q.empty() && q.front().due <= now) {
        out += q.front().data;
        q.pop_front();
      }
      for (std::string_view rest = out; !rest.empty();) {
        ssize_t n = send(to, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) {
          shutdown(to, SHUT_WR);
          return;
        }
        rest.remove_prefix(static_cast<size_t>(n));
      }
      if (!out.empty()) continue;
      if (!open) {
        std::this_thread::sleep_until(q.front().due);
        continue;
      }
      timespec wait{};
      if (!q.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(q.front().due - now).count();
        wait.tv_sec = left / 1000000000;
        wait.tv_nsec = left % 1000000000;
      }
      pollfd p{from, POLLIN, 0};
      if (ppoll(&p, 1, q.empty() ? nullptr : &wait, nullptr) <= 0) continue;
      ssize_t n = recv(from, buf, sizeof buf, 0);
      if (n <= 0) {
        open = false;
        continue;
      }
      q.push_back({Clock::now() + milliseconds(10), std::string(buf, static_cast<size_t>(n))});
    }
    shutdown(to, SHUT_WR);
  }

  std::string target_;
  int fd_ = -1;
  std::jthread accept_;
};

// Answers every query with A records for the asked name, written as wire
// bytes onto the query's own: the stand-in upstream serves every query of
// a connection on one thread, and parsing record text for each answer
// made it, not what is measured, the slowest step of a pass.
testing::DNSHandler CannedA(std::vector<std::array<uint8_t, 4>> ips, uint32_t ttl = 300) {
  return [ips = std::move(ips), ttl](const testing::DNSRequest& req) {
    dnsmsg::Message header = dnsmsg::ReplyTo(req.query);  // no EDNS, no records
    auto wire = dnsmsg::Pack(header);
    if (!wire || header.question.size() != 1) return testing::DNSReply::None();
    std::string& out = *wire;
    out[7] = static_cast<char>(ips.size());  // that many answers
    for (const auto& ip : ips) {
      // The question's name by pointer, A, IN, the TTL, 4 bytes of address.
      const char rr[] = {'\xc0', '\x0c', 0, 1, 0, 1, static_cast<char>(ttl >> 24), static_cast<char>(ttl >> 16),
                         static_cast<char>(ttl >> 8), static_cast<char>(ttl), 0, 4};
      out.append(rr, sizeof rr);
      out.append(reinterpret_cast<const char*>(ip.data()), ip.size());
    }
    return testing::DNSReply::Raw(std::move(out));
  };
}

class InstantProber : public hostLatencyProber {
 public:
  ProbeResult Probe(std::string_view) const override { return {milliseconds(1), true}; }
};

// Knot Resolver's times for cold names: the yardsticks of renewal passes.
struct KnotTimes {
  double full = 0;   // kEntries names
  double small = 0;  // kSmallPass names
};

// Knot Resolver in the product's configuration in front of two upstreams
// over TLS at 20 ms round trips: kEntries and kSmallPass cold names with 50
// in flight (the yardsticks of renewal passes, and the cold rate), then
// warm names from its hosts file.
KnotTimes ServerComparison(const testing::ServerSandbox& box) {
  const testing::TestCA& ca = box.ca();
  testing::TLSTestServer cloudflare(ca, {.addr = "127.0.0.1:0", .dns_names = {"cloudflare-dns.com"}},
                                    CannedA({{192, 0, 2, 1}}));
  testing::TLSTestServer google(ca, {.addr = "127.0.0.1:0", .dns_names = {"dns.google"}},
                                CannedA({{192, 0, 2, 1}}));
  DelayProxy toCloudflare("1.1.1.1:853", cloudflare.addr());
  DelayProxy toGoogle("8.8.8.8:853", google.addr());

  std::vector<std::string> warm, cold, coldSmall;
  std::string hosts = "# Generated by Vantrel — warm DNS injection\n\n";
  for (int i = 0; i < kEntries; ++i) {
    warm.push_back("warm" + std::to_string(i) + ".example");
    cold.push_back("cold" + std::to_string(i) + ".example");
    if (i < kSmallPass) coldSmall.push_back("small" + std::to_string(i) + ".example");
    hosts += "198.51.100." + std::to_string(i % 250 + 1) + " " + warm.back() + "\n";
  }
  brand::Config cfg = testing::DefaultBrandConfig();
  auto conf = dravikfile::Render(cfg, "active", {{"local_cache", true}}, {});
  if (!conf || !safe::AtomicWrite(box.WarmHosts(), hosts, 0644) || !safe::AtomicWrite(box.conf(), *conf, 0644)) {
    std::fprintf(stderr, "server comparison: cannot write the configuration\n");
    std::exit(1);
  }
  dnsrun::Runner runner(box.binary(), common::OS::kDarwin);
  if (auto started = runner.Sync(true, box.conf()); !started) {
    std::fprintf(stderr, "server comparison: %s\n", started.error().message().c_str());
    std::exit(1);
  }
  const std::string server = "127.0.0.1:53";
  for (int i = 0; i < 100 && bench::RunUDPLoad(server, {warm[0]}, 1, milliseconds(100)).answered == 0; ++i) {
  }

  bench::LoadResult coldRun = bench::RunUDPLoad(server, cold, 50, milliseconds(5000));
  std::printf("Knot Resolver forwarding %d names over TLS, 50 in flight: %.3f s, %d failures\n", kEntries,
              coldRun.seconds, coldRun.failed);
  bench::LoadResult smallRun = bench::RunUDPLoad(server, coldSmall, 50, milliseconds(5000));
  std::printf("Knot Resolver forwarding %d names over TLS, 50 in flight: %.3f s, %d failures\n", kSmallPass,
              smallRun.seconds, smallRun.failed);

  // Enough warm queries for a steady rate: the names over and over.
  std::vector<std::string> many;
  for (int round = 0; round < 25; ++round) many.insert(many.end(), warm.begin(), warm.end());
  bench::LoadResult warmRun = bench::RunUDPLoad(server, many, 50, milliseconds(1000));
  std::printf("%-44s %9.0f answers/s | cold names %9.0f answers/s | ratio %6.1fx | goal >= 20x\n",
              "warm names through the server, 50 in flight", warmRun.PerSecond(), coldRun.PerSecond(),
              warmRun.PerSecond() / coldRun.PerSecond());
  std::printf("  %d warm queries, %d failures, p99 %.3f ms\n", warmRun.answered + warmRun.failed, warmRun.failed,
              warmRun.Quantile(0.99));
  std::vector<std::string> some(many.begin(), many.begin() + 20000);
  bench::LoadResult oneRun = bench::RunUDPLoad(server, some, 1, milliseconds(1000));
  std::printf("%-44s p50 %.3f ms, p99 %.3f ms, %d failures | goal p99 <= 1 ms\n",
              "warm names, one in flight", oneRun.Quantile(0.5), oneRun.Quantile(0.99), oneRun.failed);
  runner.Stop();
  return {coldRun.seconds, smallRun.seconds};
}

// A manager whose resolver asks 1.1.1.1 over TLS with the test CA, its
// cache file under dir, probes answered at once.
std::unique_ptr<Manager> BenchManager(const std::string& caFile, testing::TempDir& dir, const std::string& tag,
                                      int concurrency, bool capture = false) {
  brand::Config config;
  config.dns_cache.enabled = true;
  // Room for the burst beside the warm-up entry when learning.
  config.dns_cache.max_entries = capture ? kEntries + 16 : kEntries;
  config.dns_cache.lookup_timeout_sec = 4;
  config.dns_cache.renew_concurrency = concurrency;
  config.dns_cache.capture_queries = capture;
  config.expired_behavior.remote_hosts = {"1.1.1.1"};
  brand::PathSet paths;
  paths.state_file = dir.Path("state-" + tag + "/state.json");
  ManagerOptions o;
  o.tls = {caFile};
  o.newProber = [](Duration) { return std::make_shared<InstantProber>(); };
  return NewManager(config, paths, std::move(o));
}

// Renewal passes over n due entries at several concurrencies; the brand's
// setting is held against Knot Resolver's time for as many names.
void Renewal(const testing::TestCA& ca, const std::string& caFile, testing::TempDir& dir, KnotTimes knot) {
  testing::TLSTestServer server(ca, {.addr = "127.0.0.1:0", .dns_names = {"cloudflare-dns.com"}},
                                CannedA({{192, 0, 2, 1}, {192, 0, 2, 2}}));
  DelayProxy proxy("1.1.1.1:853", server.addr());
  for (int n : {kSmallPass, kEntries}) {
    for (int concurrency : {64, 256, 512, 1024}) {
      auto m = BenchManager(caFile, dir, std::to_string(n) + "-" + std::to_string(concurrency), concurrency);
      ManagerPeer peer(*m);
      Time now = Time::Now();
      peer.Store().BumpNetworkGen();
      // One lookup first, so that the pass does not pay for the handshake;
      // its entry is the first the samples push out.
      (void)m->IngestLookup("warmup.example", 1);
      for (int i = 0; i < n; ++i) peer.Store().Put(Sample(i, now, 30));
      const int before = server.queries();
      const auto cpuBefore = ThreadCPU();
      double took = Timed([&] { peer.renewDue(now, false); });
      const CPUSplit cpu = CPUBetween(cpuBefore, ThreadCPU());
      int failed = 0;
      for (const Entry& e : peer.Store().Snapshot()) failed += e.ExpiresAt == now.Add(std::chrono::seconds(30));
      std::printf("renewal pass, %4d entries, %4d at once: %8.3f s (%.2f ms per entry), %d lookups, %d failures\n",
                  n, concurrency, took, took * 1000 / n, server.queries() - before, failed);
      std::printf("  CPU: the product %.3f s (%.1f us per entry; %.2f reads, %.2f writes per entry), "
                  "the benchmark's proxy and server %.3f s\n",
                  cpu.product, cpu.product * 1e6 / n, cpu.productReads / n, cpu.productWrites / n, cpu.bench);
      const double theirs = n == kEntries ? knot.full : knot.small;
      if (theirs > 0 && concurrency == kBrandConcurrency) {
        Row(n == kEntries ? "  pass of 4096 against Knot Resolver" : "  pass of 1024 against Knot Resolver", took,
            "Knot Resolver, 50 in flight", theirs, ">= 4x, 0 failures");
      }
    }
  }
}

// A burst of kEntries new names written to the query log at once, until
// every one is in the cache; the upstream counts the lookups.
void Learning(const testing::TestCA& ca, const std::string& caFile, testing::TempDir& dir) {
  testing::TLSTestServer server(ca, {.addr = "127.0.0.1:0", .dns_names = {"cloudflare-dns.com"}},
                                CannedA({{192, 0, 2, 1}, {192, 0, 2, 2}}));
  DelayProxy proxy("1.1.1.1:853", server.addr());
  auto m = BenchManager(caFile, dir, "learning", kBrandConcurrency, true);
  ManagerPeer peer(*m);
  (void)common::MkdirAll(common::Dir(peer.QueryLogPath()), 0700);
  (void)common::WriteFile(peer.QueryLogPath(), "", 0600);
  peer.Store().BumpNetworkGen();
  m->Start();
  (void)m->IngestLookup("warmup.example", 1);
  std::this_thread::sleep_for(milliseconds(200));
  const size_t cachedBefore = peer.Store().Len();
  const int before = server.queries();
  std::string burst;
  // Each name twice, as a client asking A and AAAA would.
  for (int i = 0; i < kEntries; ++i) {
    for (const char* type : {"A", "AAAA"}) {
      burst += "\"2024-05-01T09:30:00Z\" \"" + std::string(type) + "\" \"learn" + std::to_string(i) +
               ".example.com.\"\n";
    }
  }
  auto start = Clock::now();
  FILE* f = std::fopen(peer.QueryLogPath().c_str(), "a");
  std::fputs(burst.c_str(), f);
  std::fclose(f);
  while (peer.Store().Len() < cachedBefore + kEntries && Clock::now() - start < std::chrono::seconds(120)) {
    std::this_thread::sleep_for(milliseconds(2));
  }
  const double took = Seconds(Clock::now() - start);
  const size_t learned = peer.Store().Len() - cachedBefore;
  std::printf("%-44s %8.3f s, %zu of %d learned, %d lookups | goal <= 2 s, %d lookups\n",
              "burst of 4096 new names in the log, learned", took, learned, kEntries, server.queries() - before,
              kEntries);
  m->Stop();
}

std::string LogLine(int i) {
  // A realistic mix: most lines match, some do not.
  if (i % 10 == 9) return "[system] some other message " + std::to_string(i) + "\n";
  return "\"2024-05-01T09:30:00Z\" \"" + std::string(i % 3 ? "A" : "AAAA") + "\" \"host" + std::to_string(i) +
         ".sub.example.com.\"\n";
}

void Extraction(testing::TempDir& dir) {
  std::string text;
  for (int i = 0; i < 1000000; ++i) text += LogLine(i);
  std::string path = dir.WriteFile("bench-queries.log", text);
  size_t names = 0;
  double ours = Best(3, [&] {
    QueryLogPosition pos;
    names = 0;
    readNewLines(path, pos, [&](const std::string&) { ++names; });
  });
  double pattern = Best(1, [&] {
    size_t n = 0;
    for (std::string_view rest = text; !rest.empty();) {
      size_t nl = rest.find('\n');
      if (queryNameFieldByPattern(rest.substr(0, nl))) ++n;
      rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    if (n != names) std::fprintf(stderr, "expression found %zu names, the scanner %zu\n", n, names);
  });
  std::string cmd = "grep -oP '\"[^\"]*\"\\s+\"[^\"]*\"\\s+\"\\K[^\"]+(?=\")' " + path + " > " + path + ".out";
  double grep = Best(3, [&] {
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "grep failed\n");
  });
  Row("query-log extraction, 1 M lines (read+scan)", ours, "grep -oP", grep, ">= 1.5x");
  Row("  the same with the RE2 expression per line", pattern, "grep -oP", grep, "(reference)");
  std::printf("  names found: %zu\n", names);
}

void LogLatency(testing::TempDir& dir) {
  std::string path = dir.Path("latency/dns-queries.log");
  (void)common::MkdirAll(dir.Path("latency"), 0700);
  (void)common::WriteFile(path, "", 0600);
  common::Mutex mu;
  std::condition_variable_any cv;
  std::string last;
  Clock::time_point seen;
  std::jthread tail([&](std::stop_token stop) {
    tailQueryLog(stop, path, [&](const std::string& name) {
      common::MutexLock lock(mu);
      last = name;
      seen = Clock::now();
      cv.notify_all();
    });
  });
  std::this_thread::sleep_for(milliseconds(100));
  std::vector<double> lat;
  for (int i = 0; i < 200; ++i) {
    std::string name = "late" + std::to_string(i) + ".example";
    FILE* f = std::fopen(path.c_str(), "a");
    auto start = Clock::now();
    std::fputs(("\"t\" \"A\" \"" + name + ".\"\n").c_str(), f);
    std::fclose(f);
    {
      common::MutexLock lock(mu);
      cv.wait_for(mu, std::chrono::seconds(5), [&] { return last == name; });
      lat.push_back(Seconds(seen - start) * 1000);
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  std::sort(lat.begin(), lat.end());
  std::printf("%-44s p50 %.3f ms, p99 %.3f ms | goal p50 <= 50 ms\n", "query-log line -> name at the lookup",
              lat[lat.size() / 2], lat[lat.size() * 99 / 100]);
}

// Median of n runs: the machine is shared, so the middle run is the one
// that stands for the cost.
template <typename F>
double Median(int n, F f) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(Timed(f));
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// A cache of kEntries real-shaped entries, saved as the product saves it.
void CacheFile(testing::TempDir& dir) {
  Time now = Time::Now();
  Cache cache(kEntries);
  cache.BumpNetworkGen();
  for (Entry& e : bench::RealShapedEntries(kEntries, now)) cache.Put(std::move(e));
  std::string path = dir.Path("cache/dns-cache.lru.json");
  (void)common::MkdirAll(dir.Path("cache"), 0755);
  std::string text;
  // The save's own work: the entries encoded where they are, as SaveFile does.
  double encode = Median(9, [&] {
    cache.Visit([&](uint64_t gen, const std::vector<const Entry*>& entries) { text = encodeCacheFile(entries, gen, now); });
  });
  double write = Median(9, [&] { (void)safe::AtomicWrite(path, text, 0600); });
  double save = Median(9, [&] { (void)SaveFile(path, cache); });
  nlohmann::json doc = nlohmann::json::parse(text);
  double dump = Median(9, [&] { (void)doc.dump(2); });
  double parse = Median(9, [&] { doc = nlohmann::json::parse(text); });
  Cache loaded(kEntries);
  double load = Median(9, [&] { (void)LoadFile(path, loaded); });
  Row("cache file save: encode (as SaveFile)", encode, "plain JSON dump", dump, "<= 10 ms");
  std::printf("  beside it the atomic write of the same bytes: %.4f s; SaveFile as a whole %.4f s\n", write, save);
  Row("cache file load with every check", load, "plain JSON parse", parse, "load <= 3x parse");
  std::printf("  ratio load/parse %.2f; file of %zu bytes, %zu of %d entries loaded\n", load / parse, text.size(),
              loaded.Len(), kEntries);
}

}  // namespace
}  // namespace vntl::dnscache

// With arguments, only the named parts run: server, renewal, extraction,
// latency, learning, cachefile (for profiling one of them).
int main(int argc, char** argv) {
  using namespace vntl;
  auto wanted = [&](const char* part) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == part) return true;
    }
    return false;
  };
  testing::ServerSandbox box;
  box.Enter({"1.1.1.1/32", "8.8.8.8/32"});
  testing::TempDir dir;
  std::string caFile = box.ca().WriteCertFile(dir.path());
  dnscache::KnotTimes knot = wanted("server") ? dnscache::ServerComparison(box) : dnscache::KnotTimes{};
  if (wanted("renewal")) dnscache::Renewal(box.ca(), caFile, dir, knot);
  if (wanted("extraction")) dnscache::Extraction(dir);
  if (wanted("latency")) dnscache::LogLatency(dir);
  if (wanted("learning")) dnscache::Learning(box.ca(), caFile, dir);
  if (wanted("cachefile")) dnscache::CacheFile(dir);
  return 0;
}
