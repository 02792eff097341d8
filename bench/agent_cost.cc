// The running agent's own cost, measured from outside on the installed
// program, each figure printed beside its goal:
//   - resident memory (VmRSS, VmHWM) with 4096 real-shaped entries in its
//     cache file (goal <= 12 MiB);
//   - CPU while idle over two minutes (goal <= 0.5 %);
//   - CPU of one steady refresh (goal <= 2 ms) and the elevated (sudo) runs
//     during steady refreshes (goal 0);
//   - resident memory after a burst of menu clicks through vntlctl, and the
//     high-water mark once the burst is over (goal: back down).
// The build is installed as scripts/run installs it and the agent runs as
// the user nobody with its own home, state and runtime folders, against a
// plain /etc/resolv.conf, with DNS-over-TLS test upstreams on 1.1.1.1 and
// 8.8.8.8 that answer every name. Run it as root inside
// scripts/private-network: it moves into its own network and mount
// namespace, and nothing leaves the machine.
//
//   bench_agent_cost [-idle SECONDS] [-refresh SECONDS] [-clicks N] [-env NAME=VALUE]...
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/real_shaped.h"
#include "common/file.h"
#include "common/strings.h"
#include "common/task_group.h"
#include "common/unique_fd.h"
#include "dnscache/cache.h"
#include "dnscache/cache_file.h"
#include "platform/process.h"
#include "testing/dns/dns_server.h"
#include "testing/install/linux_install.h"
#include "testing/server/server_sandbox.h"
#include "testing/temp_dir.h"

namespace vntl::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 4096;
constexpr const char* kInstalledBrand = "/usr/local/etc/vantrel/brand.yaml";

// The running agent, ended with the benchmark when it gives up.
pid_t runningAgent = 0;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "agent_cost: %s\n", what.c_str());
  if (runningAgent > 0) ::kill(runningAgent, SIGTERM);
  std::exit(1);
}

bool Eventually(const std::function<bool()>& pred, Duration limit) {
  for (auto end = Clock::now() + limit; Clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

// The captive-portal probe's page on 203.0.113.80:80, always "Success".
class ProbePage {
 public:
  ProbePage() {
    fd_ = common::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(0xCB007150);  // 203.0.113.80
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_.get(), 16) != 0) {
      Die("probe page: cannot listen");
    }
    tasks_.Go([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        common::UniqueFd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn.valid()) continue;
        char buf[4096];
        (void)::recv(conn.get(), buf, sizeof buf, 0);
        (void)common::WriteAll(conn.get(), "HTTP/1.1 200 OK\r\nContent-Length: 33\r\nConnection: close\r\n\r\n"
                                           "<HTML><BODY>Success</BODY></HTML>");
      }
    });
  }
  ~ProbePage() { tasks_.Close(); }

 private:
  common::UniqueFd fd_;
  common::TaskGroup tasks_;
};

// The web servers behind the cached addresses: the networks the real-shaped
// entries point into are routed to this namespace's loopback, where port 443
// of every address accepts, so the agent's latency probes get their answer
// at once as on a fast network (left unanswered they wait out their limit,
// and the warm hosts file is never written in a run of minutes).
class CachedAddressesAnswer {
 public:
  CachedAddressesAnswer() {
    std::vector<std::vector<std::string>> routes;
    // The first octets RealShapedEntries draws its IPv4 addresses from, and
    // its IPv6 network.
    for (int octet : {23, 31, 45, 52, 64, 104, 142, 151, 185, 199}) {
      routes.push_back({"ip", "route", "add", "local", std::to_string(octet) + ".0.0.0/8", "dev", "lo"});
    }
    routes.push_back({"ip", "-6", "route", "add", "local", "2606:4700::/32", "dev", "lo"});
    for (const std::vector<std::string>& argv : routes) {
      platform::RunResult r = platform::Run(argv, platform::RunOptions::CombinedOutput());
      if (!r.ok()) Die(common::Join(argv, " ") + ": " + r.out);
    }
    fd_ = common::UniqueFd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1, zero = 0;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd_.get(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(443);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_.get(), 256) != 0) {
      Die("cached addresses: cannot listen on port 443");
    }
    tasks_.Go([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        common::UniqueFd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      }
    });
  }
  ~CachedAddressesAnswer() { tasks_.Close(); }

 private:
  common::UniqueFd fd_;
  common::TaskGroup tasks_;
};

// What /proc tells about one process.
struct Usage {
  double ownCPU = 0;       // utime + stime, seconds
  double childrenCPU = 0;  // cutime + cstime of waited-for children, seconds
};

Usage ReadUsage(pid_t pid) {
  std::string stat = common::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) Die("the agent is gone");
  // Fields after the name: state is 3, utime 14, stime 15, cutime 16, cstime 17.
  std::vector<std::string> f = common::Fields(stat.substr(close + 2));
  if (f.size() < 15) Die("unreadable /proc stat");
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  Usage u;
  u.ownCPU = (std::stod(f[11]) + std::stod(f[12])) / tick;
  u.childrenCPU = (std::stod(f[13]) + std::stod(f[14])) / tick;
  return u;
}

// The number of a "KEY:" line of /proc/PID/status (kB for the Vm lines).
double StatusValue(pid_t pid, const std::string& key) {
  std::string text = common::ReadFile("/proc/" + std::to_string(pid) + "/status").value_or("");
  for (const std::string& line : common::Lines(text)) {
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1));
  }
  return 0;
}

double StatusMiB(pid_t pid, const std::string& key) { return StatusValue(pid, key) / 1024.0; }

int Threads(pid_t pid) { return static_cast<int>(StatusValue(pid, "Threads")); }

void PrintMemory(pid_t pid, const char* when) {
  const double rss = StatusMiB(pid, "VmRSS"), hwm = StatusMiB(pid, "VmHWM");
  std::printf("%-44s VmRSS %6.1f MiB, VmHWM %6.1f MiB, %d threads | goal <= 12 MiB: %s\n", when, rss, hwm,
              Threads(pid), rss <= 12 && hwm <= 12 ? "met" : "NOT met");
  // The program is installed on this namespace's tmpfs, so its own pages
  // count as shared memory (RssShmem), not as file pages.
  std::printf("  of VmRSS: heap and stacks (RssAnon) %.1f MiB, library files (RssFile) %.1f MiB, "
              "the installed program on tmpfs (RssShmem) %.1f MiB\n",
              StatusMiB(pid, "RssAnon"), StatusMiB(pid, "RssFile"), StatusMiB(pid, "RssShmem"));
}

// The agent's threads by name, and where the kernel has them wait.
void PrintThreads(pid_t pid) {
  std::map<std::string, int> byName;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = dir + "/" + e->d_name;
    std::string name = common::TrimSpaceCopy(common::ReadFile(task + "/comm").value_or("?"));
    std::string wchan = common::TrimSpaceCopy(common::ReadFile(task + "/wchan").value_or("?"));
    ++byName[name + " (" + wchan + ")"];
  }
  ::closedir(d);
  std::printf("  threads:");
  for (const auto& [name, n] : byName) std::printf(" %d x %s;", n, name.c_str());
  std::printf("\n");
}

// Sets a "KEY: value" line of the brand's text, wherever it is.
void SetBrandValue(std::string& brand, const std::string& key, const std::string& value) {
  const size_t at = brand.find(key + ": ");
  if (at == std::string::npos) Die("no " + key + " in " + std::string(kInstalledBrand));
  const size_t from = at + key.size() + 2;
  brand.replace(from, brand.find('\n', from) - from, value);
}

// Resets VmHWM to the current resident size, so that a later reading shows
// the peak since then.
void ResetHighWater(pid_t pid) {
  (void)common::WriteFile("/proc/" + std::to_string(pid) + "/clear_refs", "5", 0644);
}

class Bench {
 public:
  Bench(std::vector<std::string> env) : env_(std::move(env)) {
    box_.Enter({"1.1.1.1/32", "8.8.8.8/32", "203.0.113.80/32"});
    // A default route the monitor can see, leading nowhere.
    box_.AddDefaultRoute();
    testing::InstallLikeScriptsRun(box_.tmp(), {"nobody"});
    if (!common::WriteFile("/etc/hosts", "127.0.0.1 localhost\n203.0.113.80 captive.apple.com\n", 0644) ||
        !common::WriteFile("/etc/resolv.conf", "nameserver 203.0.113.53\n", 0644)) {
      Die("cannot write /etc");
    }
    session_ = testing::MakeSessionUser(tmp_, "nobody");
    uid_ = session_.uid;
    gid_ = session_.gid;
    user_ = session_.root;
    state_ = session_.State();
  }

  ~Bench() { StopAgent(); }

  const testing::TestCA& ca() const { return box_.ca(); }

  // The cache file a previous run leaves: kEntries real-shaped entries.
  void SeedCache() {
    dnscache::Cache cache(kEntries);
    cache.BumpNetworkGen();
    for (dnscache::Entry& e : RealShapedEntries(kEntries, Time::Now())) {
      e.NetworkGen = 1;
      cache.Put(std::move(e));
    }
    const std::string path = state_ + "/dns-cache.lru.json";
    if (!dnscache::SaveFile(path, cache) || ::chown(path.c_str(), uid_, gid_) != 0) Die("cannot write " + path);
  }

  // argv run as the user in its session, with the benchmark's -env values.
  std::vector<std::string> AsUser(const std::vector<std::string>& argv) const {
    std::vector<std::string> withEnv = env_;
    withEnv.insert(withEnv.end(), argv.begin(), argv.end());
    return session_.Command(withEnv);
  }

  std::string Menu() const { return platform::Run(AsUser({"vntlctl"}), platform::RunOptions::CombinedOutput()).out; }
  platform::RunResult Click(const std::string& path) const {
    return platform::Run(AsUser({"vntlctl", "click", path}), platform::RunOptions::CombinedOutput());
  }
  size_t WarmNames() const {
    return common::Lines(common::ReadFile(state_ + "/dns-cache-warm.hosts").value_or("")).size();
  }

  // Starts the installed agent and waits until it is active and, for a
  // while, until its cache is written out as the warm hosts file.
  pid_t StartAgent() {
    auto child = platform::Child::Start(
        AsUser({"/bin/sh", "-c", "exec $1 /usr/local/bin/dravik-agent 2>>\"$0\"", user_ + "/home/agent.err", wrap_}),
        platform::RunOptions::Silent());
    if (!child) Die(child.error().message());
    agent_ = std::move(*child);
    runningAgent = agent_->pid();
    if (!Eventually([&] { return Menu().find("Status: Active") != std::string::npos; }, 60s)) {
      Die("the agent did not become active:\n" + Menu() + common::ReadFile(user_ + "/home/agent.err").value_or(""));
    }
    if (!Eventually([&] { return WarmNames() >= kEntries / 2; }, 20s)) {
      std::printf("  %zu warm names after 20 s\n", WarmNames());
    }
    return agent_->pid();
  }

  void StopAgent() {
    if (agent_ && !agent_->Exited()) {
      ::kill(agent_->pid(), SIGTERM);
      (void)agent_->Wait();
    }
    agent_.reset();
    runningAgent = 0;
  }

  size_t SavedEntries() const {
    dnscache::Cache cache(kEntries);
    return dnscache::LoadFile(state_ + "/dns-cache.lru.json", cache) ? cache.Len() : 0;
  }

  std::string Errors() const { return common::ReadFile(user_ + "/home/agent.err").value_or(""); }

 private:
  std::vector<std::string> env_;
  // A profiler the agent runs under, from AGENT_COST_WRAP ("heaptrack -o
  // /tmp/agent"); its process is then the agent's.
  const std::string wrap_ = std::getenv("AGENT_COST_WRAP") ? std::getenv("AGENT_COST_WRAP") : "";
  testing::ServerSandbox box_;
  testing::TempDir tmp_;
  testing::SessionUser session_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string user_, state_;
  std::unique_ptr<platform::Child> agent_;
};

// CPU of the agent over `window`, its own and its children's, in seconds.
Usage CPUOver(pid_t pid, Duration window) {
  const Usage a = ReadUsage(pid);
  std::this_thread::sleep_for(window);
  const Usage b = ReadUsage(pid);
  return {b.ownCPU - a.ownCPU, b.childrenCPU - a.childrenCPU};
}

// The programs the agent starts over `window`, as strace sees them start.
std::vector<std::string> ProgramsStarted(pid_t pid, Duration window, const std::string& dir) {
  const std::string out = dir + "/execs.txt";
  auto tracer = platform::Child::Start(
      {"strace", "-f", "-qq", "-e", "trace=execve", "-e", "signal=none", "-o", out, "-p", std::to_string(pid)},
      platform::RunOptions::Silent());
  if (!tracer) Die(tracer.error().message());
  std::this_thread::sleep_for(window);
  ::kill((*tracer)->pid(), SIGINT);
  (void)(*tracer)->Wait();
  std::vector<std::string> programs;
  for (const std::string& line : common::Lines(common::ReadFile(out).value_or(""))) {
    size_t open = line.find("execve(\"");
    if (open == std::string::npos || line.find("= 0") == std::string::npos) continue;
    open += 8;
    programs.push_back(line.substr(open, line.find('"', open) - open));
  }
  return programs;
}

// Two addresses of the asked type for every name, for an hour: renewals keep
// the cached entries as they are (an AAAA question answered with A records
// would fail its checks and empty a quarter of the cache).
testing::DNSHandler AnswerEveryName() {
  return [](const testing::DNSRequest& req) {
    const bool v6 = !req.query.question.empty() && req.query.question[0].type == dnsmsg::kTypeAAAA;
    const std::string name = req.query.question.empty() ? "." : req.query.question[0].name;
    std::vector<std::string> records;
    for (const char* ip : v6 ? std::vector<const char*>{"2001:db8::1", "2001:db8::2"}
                             : std::vector<const char*>{"192.0.2.1", "192.0.2.2"}) {
      records.push_back(name + " 3600 IN " + (v6 ? "AAAA " : "A ") + ip);
    }
    return testing::DNSReply::Of(testing::Answer(req.query, records));
  };
}

void Run(int idleSeconds, int refreshSeconds, int clicks, std::vector<std::string> env) {
  Bench bench(std::move(env));
  testing::TLSTestServer cloudflare(bench.ca(), {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}},
                                    AnswerEveryName());
  testing::TLSTestServer google(bench.ca(), {.addr = "8.8.8.8:853", .dns_names = {"dns.google"}},
                                AnswerEveryName());
  ProbePage probe;
  CachedAddressesAnswer web;
  bench.SeedCache();
  testing::TempDir work;

  // The brand as installed: refreshes every 30 s, heartbeat every 5 s.
  pid_t pid = bench.StartAgent();
  std::printf("agent %d active with %zu warm names from %d cached entries\n", pid, bench.WarmNames(), kEntries);
  std::this_thread::sleep_for(10s);
  PrintMemory(pid, "started, settled for 10 s");

  const Usage idle = CPUOver(pid, std::chrono::seconds(idleSeconds));
  const double idlePercent = idle.ownCPU * 100 / idleSeconds;
  std::printf("%-44s %.3f s own, %.3f s children: %.3f %% (%.3f %% with children) | goal <= 0.5 %%: %s\n",
              ("idle CPU over " + std::to_string(idleSeconds) + " s").c_str(), idle.ownCPU, idle.childrenCPU,
              idlePercent, (idle.ownCPU + idle.childrenCPU) * 100 / idleSeconds, idlePercent <= 0.5 ? "met" : "NOT met");
  PrintMemory(pid, "after idling");

  // A burst of menu clicks: a pause and a re-enable in turn.
  if (clicks > 0) {
    ResetHighWater(pid);
    const double rssBefore = StatusMiB(pid, "VmRSS");
    auto start = Clock::now();
    int failed = 0;
    std::string refusal;
    // Each click waits for the status it brings: the next one's item is
    // shown only then.
    for (int i = 0; i < clicks; ++i) {
      const bool pause = i % 2 == 0;
      // A click while the last one's work goes on is discarded: again.
      platform::RunResult r;
      for (auto end = Clock::now() + 30s; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
        r = bench.Click(pause ? "Disable VNTL/15 minutes" : "Re-Enable VNTL");
        if (r.ok() || r.out.find("busy") == std::string::npos) break;
      }
      if (!r.ok()) {
        ++failed;
        if (refusal.empty()) refusal = r.out;
      }
      const char* status = pause ? "Status: Paused" : "Status: Active";
      if (!Eventually([&] { return bench.Menu().find(status) != std::string::npos; }, 30s)) {
        std::printf("  click %d: no \"%s\" after 30 s\n", i, status);
        break;
      }
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (!Eventually([&] { return bench.Menu().find("Status: Active") != std::string::npos; }, 60s)) {
      std::printf("  the agent is not active again after the clicks:\n%s", bench.Menu().c_str());
    }
    std::printf("%d menu clicks through vntlctl in %.1f s, %d refused; VmRSS before %.1f MiB\n", clicks, took, failed,
                rssBefore);
    if (!refusal.empty()) std::printf("  the first refusal: %s", refusal.c_str());
    PrintMemory(pid, "right after the clicks (VmHWM: their peak)");
    PrintThreads(pid);
    std::this_thread::sleep_for(15s);
    ResetHighWater(pid);
    std::this_thread::sleep_for(15s);
    const double after = StatusMiB(pid, "VmRSS");
    std::printf("%-44s VmRSS %6.1f MiB, VmHWM since %6.1f MiB | goal: back to %.1f MiB + 1: %s\n",
                "30 s after the clicks", after, StatusMiB(pid, "VmHWM"), rssBefore,
                after <= rssBefore + 1 ? "met" : "NOT met");
  }
  bench.StopAgent();
  std::printf("the cache file the agent saved at its end holds %zu entries\n", bench.SavedEntries());

  // Steady refreshes: the agent with a refresh every second against the
  // same agent with none, both with no renewal pass due in the window (a
  // pass over 4096 entries costs more than many refreshes and would drown
  // them); the difference, per refresh.
  const std::string installed = common::ReadFile(kInstalledBrand).value_or("");
  auto startWith = [&](const std::string& reload) {
    std::string brand = installed;
    SetBrandValue(brand, "reload_interval_sec", reload);
    SetBrandValue(brand, "renew_interval_sec", "3600");
    if (!common::WriteFile(kInstalledBrand, brand, 0644)) Die("cannot write the brand");
    pid_t started = bench.StartAgent();
    // Past the passes that follow a start (a renewal of everything due, the
    // warm hosts file, the cache file), which would count as refresh work.
    std::this_thread::sleep_for(40s);
    return started;
  };
  pid = startWith("3600");
  const Usage quiet = CPUOver(pid, std::chrono::seconds(refreshSeconds));
  bench.StopAgent();
  pid = startWith("1");
  std::unique_ptr<platform::Child> profiler;
  if (const char* out = std::getenv("AGENT_COST_PERF")) {
    auto started = platform::Child::Start({"perf", "record", "-F", "499", "-g", "-o", out, "-p", std::to_string(pid)},
                                          platform::RunOptions::Silent());
    if (started) profiler = std::move(*started);
  }
  const Usage busy = CPUOver(pid, std::chrono::seconds(refreshSeconds));
  if (profiler) {
    ::kill(profiler->pid(), SIGINT);
    (void)profiler->Wait();
  }
  const double perRefresh = (busy.ownCPU - quiet.ownCPU) / refreshSeconds * 1000;
  const double perRefreshAll =
      ((busy.ownCPU + busy.childrenCPU) - (quiet.ownCPU + quiet.childrenCPU)) / refreshSeconds * 1000;
  std::printf("%-44s %.3f ms own, %.3f ms with its children | goal <= 2 ms: %s\n",
              ("one steady refresh (" + std::to_string(refreshSeconds) + " at 1/s less none)").c_str(), perRefresh,
              perRefreshAll, perRefresh <= 2.0005 ? "met" : "NOT met");
  std::vector<std::string> programs = ProgramsStarted(pid, 10s, work.path());
  int elevated = 0;
  std::map<std::string, int> byProgram;
  for (const std::string& p : programs) {
    elevated += p.ends_with("/sudo");
    ++byProgram[p];
  }
  std::printf("%-44s %d elevated, %zu programs started | goal 0 elevated: %s\n", "steady refreshes over 10 s",
              elevated, programs.size(), elevated == 0 ? "met" : "NOT met");
  for (const auto& [p, n] : byProgram) std::printf("  %4d x %s\n", n, p.c_str());
  PrintMemory(pid, "refreshing every second");
  bench.StopAgent();
  const std::string errors = bench.Errors();
  if (!errors.empty()) std::printf("agent's standard error:\n%s", errors.substr(0, 4000).c_str());
}

}  // namespace
}  // namespace vntl::bench

int main(int argc, char** argv) {
  int idle = 120, refresh = 30, clicks = 1000;
  std::vector<std::string> env;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "-idle") {
      idle = std::atoi(value.c_str());
    } else if (flag == "-refresh") {
      refresh = std::atoi(value.c_str());
    } else if (flag == "-clicks") {
      clicks = std::atoi(value.c_str());
    } else if (flag == "-env") {
      env.push_back(value);
    } else {
      std::fprintf(stderr, "usage: %s [-idle SECONDS] [-refresh SECONDS] [-clicks N] [-env NAME=VALUE]...\n", argv[0]);
      return 2;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (::geteuid() != 0) {
    std::fprintf(stderr, "agent_cost: run as root inside scripts/private-network\n");
    return 2;
  }
  vntl::bench::Run(std::max(idle, 1), std::max(refresh, 1), clicks, env);
  return 0;
}
