// The installed agent under faults, as a program on the machine meets them.
// Installed the way scripts/run installs it and run as a normal user on a
// machine whose DNS is a plain /etc/resolv.conf (the network's own
// resolver on 10.53.0.1), with Knot Resolver on 127.0.0.1:53 and
// DNS-over-TLS test upstreams on 1.1.1.1 and 8.8.8.8. Each test brings one
// fault about (the server stopped, the upstreams silent, the server or the
// agent killed, no network at all) while a prober runs getent every 250 ms
// and another reads the status line with vntlctl; it checks what must
// happen and prints what it measured (the lookups' latency, when the
// status changed, when the normal state came back).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "cmd/dravik-agent/test_support.h"
#include "common/error.h"
#include "common/file.h"
#include "common/strings.h"
#include "common/task_group.h"
#include "common/time.h"
#include "platform/process.h"
#include "testing/dns/dns_server.h"
#include "testing/dns/kdig.h"
#include "testing/install/linux_install.h"
#include "testing/server/server_sandbox.h"
#include "testing/temp_dir.h"

namespace vntl::agent {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The machine's own DNS before the agent: the network's resolver.
constexpr const char* kOriginalResolvConf = "# written by the network's DHCP client\nnameserver 10.53.0.1\n";
constexpr const char* kUpstreamAnswer = "192.0.2.7";
constexpr const char* kNetworkAnswer = "192.0.2.99";
constexpr const char* kActive = "Active — local DNS cache in use";

double Since(SteadyClock::time_point t0) { return std::chrono::duration<double>(SteadyClock::now() - t0).count(); }

// Answers the captive-portal probe's host with the probe page's address,
// as the real world would, and every other A question with `ip`: so the
// heartbeat's probe depends on DNS, and each answer tells its path.
testing::DNSHandler Resolver(std::string ip, std::atomic<bool>* silent = nullptr) {
  return [ip, silent](const testing::DNSRequest& req) {
    if (silent && *silent) return testing::DNSReply::None();
    const auto& q = req.query.question.at(0);
    std::vector<std::string> records;
    if (q.type == dnsmsg::kTypeA) {
      const bool probe = common::ToLower(q.name) == "captive.apple.com.";
      records.push_back(q.name + " 300 IN A " + (probe ? std::string("203.0.113.80") : ip));
    }
    return testing::DNSReply::Of(testing::Answer(req.query, records));
  };
}

// One getent lookup as a program on the machine makes it.
struct Lookup {
  double at = 0;       // seconds after the test's start
  double seconds = 0;  // how long it took
  std::string answer;  // the first address, "" when it failed
};

// Looks a fresh name up with getent every 250 ms, each lookup on its own
// thread so that a slow one delays none of the next.
class LookupProber {
 public:
  explicit LookupProber(SteadyClock::time_point t0) : t0_(t0) {
    tasks_.Go([this](std::stop_token stop) {
      for (int i = 0; common::SleepFor(stop, 250ms); ++i) {
        tasks_.Go([this, i](std::stop_token) { lookup("n" + std::to_string(i) + ".chaos.example"); });
      }
    });
  }
  ~LookupProber() { tasks_.Close(); }

  // Stops starting lookups and waits for the ones under way.
  void Stop() { tasks_.Close(); }

  // Whether a lookup that started after `at` came back with `answer`.
  bool AnsweredAfter(double at, const std::string& answer) const {
    common::MutexLock lock(mu_);
    return std::any_of(done_.begin(), done_.end(), [&](const Lookup& l) { return l.at >= at && l.answer == answer; });
  }

  std::vector<Lookup> Results() const {
    common::MutexLock lock(mu_);
    std::vector<Lookup> out = done_;
    std::sort(out.begin(), out.end(), [](const Lookup& a, const Lookup& b) { return a.at < b.at; });
    return out;
  }

 private:
  void lookup(const std::string& name) {
    Lookup l;
    l.at = Since(t0_);
    const auto start = SteadyClock::now();
    platform::RunResult r = platform::Run({"getent", "ahostsv4", name}, platform::RunOptions::Output().WithTimeout(60s));
    l.seconds = Since(start);
    if (r.ok()) {
      std::vector<std::string> fields = common::Fields(r.out);
      if (!fields.empty()) l.answer = fields[0];
    }
    common::MutexLock lock(mu_);
    done_.push_back(l);
  }

  const SteadyClock::time_point t0_;
  mutable common::Mutex mu_;
  std::vector<Lookup> done_ GUARDED_BY(mu_);
  common::TaskGroup tasks_;  // last: its tasks use the members above
};

struct StatusSample {
  double at;
  std::string status;  // the text after "Status: ", "" when the menu could not be read
};

// What the figures of one fault are computed from.
struct Fault {
  double start = 0;  // seconds after the test's start
  double end = 0;
};

class AgentLinuxChaosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installs over /usr/local in its own mount namespace and runs sudo: needs root";
    box_.Enter({"1.1.1.1/32", "8.8.8.8/32", "203.0.113.80/32", "10.53.0.1/32"});
    // A default route that leads nowhere, so the monitor sees a network.
    box_.AddDefaultRoute();
    const testing::TempDir& tmp = box_.tmp();
    // The probe's host is not in hosts: its lookups go through DNS. The
    // machine's own name is, as on an installed system (sudo looks it up
    // on every helper run).
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // What scripts/run does; the user below joins the group vantrel.
    testing::InstallLikeScriptsRun(tmp, {"nobody"});
    ASSERT_TRUE(common::WriteFile("/etc/hosts", "127.0.0.1 localhost\n127.0.1.1 " + std::string(host) + "\n", 0644));
    ASSERT_TRUE(common::WriteFile("/etc/resolv.conf", kOriginalResolvConf, 0644));

    session_ = testing::MakeSessionUser(tmp_, "nobody");
    uid_ = session_.uid;
    gid_ = session_.gid;
    user_ = session_.root;
    state_ = session_.State();
    t0_ = SteadyClock::now();
  }

  void TearDown() override {
    status_.Close();
    if (agent_ && !Ended(agent_->pid())) {
      ::kill(agent_->pid(), SIGKILL);
      (void)agent_->Wait();
    }
    // A server left behind by a killed agent goes with the test.
    for (pid_t pid : Servers()) ::kill(pid, SIGKILL);
  }

  std::vector<std::string> AsUser(std::vector<std::string> argv) const {
    return session_.Command(argv);
  }

  // Starts the agent; returns how long the status line took to show at
  // all, and to show a verified state (not a starting one).
  struct Started {
    double shown = -1;
    double verified = -1;
  };
  Started StartAgent() {
    Started got;
    const auto start = SteadyClock::now();
    auto child = platform::Child::Start(
        AsUser({"/bin/sh", "-c", "exec /usr/local/bin/dravik-agent 2>>\"$0\"", user_ + "/home/agent.err"}),
        platform::RunOptions::Silent());
    EXPECT_TRUE(child) << child.error().message();
    if (!child) return got;
    agent_ = std::move(*child);
    std::string status;
    EXPECT_TRUE(Eventually([&] {
      status = Status();
      if (!status.empty() && got.shown < 0) got.shown = Since(start);
      return !status.empty() && !status.starts_with("starting") && !status.starts_with("Starting");
    })) << Menu() << AgentErrors();
    got.verified = Since(start);
    return got;
  }

  // Waits until the agent has one server and the system points at it.
  void AwaitActive() {
    ASSERT_TRUE(Eventually([&] {
      return FirstNameserver(ResolvConf()) == "127.0.0.1" && Status() == kActive && Servers().size() == 1;
    })) << ResolvConf() << Menu() << Processes() << AgentErrors();
  }

  // Reads the status line every 250 ms for the rest of the test.
  void PollStatus() {
    status_.Go([this](std::stop_token stop) {
      while (common::SleepFor(stop, 250ms)) {
        StatusSample s{Since(t0_), Status()};
        common::MutexLock lock(mu_);
        samples_.push_back(std::move(s));
      }
    });
  }

  std::string Menu() const { return platform::Run(AsUser({"vntlctl"}), platform::RunOptions::CombinedOutput()).out; }
  // The status line's text after "Status: ", "" when there is none.
  std::string Status() const {
    const std::string menu = Menu();
    const size_t at = menu.find("Status: ");
    if (at == std::string::npos) return "";
    const size_t end = menu.find('\n', at);
    std::string line = menu.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
    // vntlctl marks the entry, which takes no clicks.
    if (line.ends_with("  (disabled)")) line.resize(line.size() - 12);
    return line;
  }
  platform::RunResult Click(const std::string& path) const {
    return platform::Run(AsUser({"vntlctl", "click", path}), platform::RunOptions::CombinedOutput());
  }
  std::string AgentErrors() const { return common::ReadFile(user_ + "/home/agent.err").value_or(""); }
  std::string ResolvConf() const { return common::ReadFile("/etc/resolv.conf").value_or(""); }

  // The DNS servers running on this test's configuration.
  std::vector<pid_t> Servers() const {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      if (std::filesystem::read_symlink(entry.path() / "exe", ec).filename() != "kresd") continue;
      // This test's own: other tests run servers of the same user beside it.
      const std::string cmdline = common::ReadFile(entry.path().string() + "/cmdline").value_or("");
      if (cmdline.find(state_ + "/") == std::string::npos) continue;
      struct stat st;
      if (::stat(entry.path().c_str(), &st) == 0 && st.st_uid == uid_ && !Ended(std::stoi(name))) {
        out.push_back(std::stoi(name));
      }
    }
    return out;
  }

  double Now() const { return Since(t0_); }

  // Every server process with its parent and command line, for messages.
  std::string Processes() const {
    std::string out;
    for (pid_t pid : Servers()) {
      std::string cmdline = common::ReadFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      std::string stat = common::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
      out += std::to_string(pid) + " [" + stat.substr(0, 60) + "] " + cmdline + "\n";
    }
    return out;
  }

  // A fault lasts this long by its definition; the probers measure meanwhile.
  void HoldFault(const Fault& f, double seconds) const {
    while (Now() < f.start + seconds) std::this_thread::sleep_for(100ms);
  }

  std::vector<std::string> StatusesDuring(double from, double to) const {
    std::vector<std::string> out;
    common::MutexLock lock(mu_);
    for (const StatusSample& s : samples_) {
      if (s.at >= from && s.at <= to && (out.empty() || out.back() != s.status)) out.push_back(s.status);
    }
    return out;
  }

  // Prints the figures of one fault: the lookups started after its first
  // 2 s (worst latency, failures), when and how the status changed, and
  // when the normal state (an upstream's answer, the active status) came
  // back after it ended; `activeAt` is when the test saw the status active.
  void Report(const char* name, const Fault& f, const std::vector<Lookup>& lookups, double activeAt) const {
    double worst = 0, worstEarly = 0;
    int failed = 0, during = 0;
    for (const Lookup& l : lookups) {
      if (l.at < f.start || l.at > f.end) continue;
      if (l.at < f.start + 2) {
        worstEarly = std::max(worstEarly, l.seconds);
        continue;
      }
      ++during;
      worst = std::max(worst, l.seconds);
      if (l.answer.empty()) ++failed;
    }
    double lookupBack = -1;
    for (const Lookup& l : lookups) {
      if (l.at >= f.end && l.answer == kUpstreamAnswer) {
        lookupBack = l.at + l.seconds - f.end;
        break;
      }
    }
    double changedAt = -1;
    {
      common::MutexLock lock(mu_);
      for (const StatusSample& s : samples_) {
        if (s.at >= f.start && s.status != kActive) {
          changedAt = s.at - f.start;
          break;
        }
      }
    }
    std::printf("FIGURES %s: lookups in the first 2 s: worst %.2f s; after them: %d lookups, worst %.2f s, %d failed\n",
                name, worstEarly, during, worst, failed);
    std::printf("FIGURES %s: status changed %.2f s after the fault began: %s\n", name, changedAt,
                common::Join(StatusesDuring(f.start, f.end + 1), " | ").c_str());
    std::printf("FIGURES %s: after the fault, an upstream answer in %.2f s, the active status in %.2f s\n", name,
                lookupBack, activeAt - f.end);
  }

  testing::ServerSandbox box_;
  testing::TempDir tmp_;
  testing::SessionUser session_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string user_, state_;
  std::unique_ptr<platform::Child> agent_;
  SteadyClock::time_point t0_;
  mutable common::Mutex mu_;
  std::vector<StatusSample> samples_ GUARDED_BY(mu_);
  common::TaskGroup status_;
};

// The usual network: both upstreams, the network's resolver, the probe page.
struct Network {
  explicit Network(const testing::TestCA& ca)
      : cloudflare(ca, {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}}, Resolver(kUpstreamAnswer, &silent)),
        google(ca, {.addr = "8.8.8.8:853", .dns_names = {"dns.google"}}, Resolver(kUpstreamAnswer, &silent)),
        dhcp(Resolver(kNetworkAnswer), "10.53.0.1:53") {}
  std::atomic<bool> silent{false};
  testing::TLSTestServer cloudflare, google;
  testing::UDPTestServer dhcp;
  ProbePage probe;
};

// SIGSTOP holds the server for 20 s here (60 s in the report it answers):
// what happens is decided in its first seconds, and the rest is the same.
TEST_F(AgentLinuxChaosTest, AStoppedServerIsReplacedAndLookupsGoOn) {
  Network net(box_.ca());
  ASSERT_GE(StartAgent().verified, 0);
  AwaitActive();
  PollStatus();
  LookupProber prober(t0_);
  ASSERT_TRUE(Eventually([&] { return prober.AnsweredAfter(0, kUpstreamAnswer); })) << Menu();

  const pid_t stopped = Servers().at(0);
  Fault f{Now(), 0};
  ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
  // The watch replaces the server that stopped answering.
  EXPECT_TRUE(Eventually([&] {
    std::vector<pid_t> now = Servers();
    return now.size() == 1 && now[0] != stopped;
  })) << Processes() << Menu() << AgentErrors();
  HoldFault(f, 20);
  ::kill(stopped, SIGCONT);  // gone already, if the watch did its job
  f.end = Now();
  EXPECT_TRUE(Eventually([&] { return Status() == kActive; })) << Menu();
  const double activeAt = Now();
  EXPECT_TRUE(Eventually([&] { return prober.AnsweredAfter(f.end, kUpstreamAnswer); }));
  prober.Stop();
  const std::vector<Lookup> lookups = prober.Results();
  Report("server stopped", f, lookups, activeAt);
  // Generous: the watch needs a few seconds, the first lookups wait on it.
  for (const Lookup& l : lookups) {
    if (l.at >= f.start + 15) {
      EXPECT_FALSE(l.answer.empty()) << "lookup at " << l.at;
    }
  }
}

// Another account's server bound 127.0.0.1:53 before the agent: the
// machine's DNS must not go to it. The agent says who holds the address and
// leaves the system on the network's servers; once the address is free its
// own server takes it and the system points at it again.
TEST_F(AgentLinuxChaosTest, AnotherAccountsServerOnTheLocalAddressGetsNoLookups) {
  constexpr uid_t kOther = 4242;
  Network net(box_.ca());
  // Its configuration where the wrapper accepts one: that user's state folder.
  const std::string other = tmp_.path() + "/other";
  for (const char* dir : {"", "/.local", "/.local/state", "/.local/state/vantrel"}) {
    const std::string path = tmp_.MakeDir("other" + std::string(dir));
    ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);
  }
  const std::string otherConf = tmp_.WriteFile(
      "other/.local/state/vantrel/VNTLConfigfile", testing::AnswerEverythingConfig("192.0.2.66"));
  auto impostor = platform::Child::Start({"setpriv", "--reuid=" + std::to_string(kOther),
                                          "--regid=" + std::to_string(kOther), "--clear-groups", "--", "env", "-i",
                                          "HOME=" + other, testing::kInstalledWrapper, "-conf", otherConf},
                                         platform::RunOptions::Silent());
  ASSERT_TRUE(impostor) << impostor.error().message();
  ASSERT_EQ(testing::DigUntil("impostor.example", "A", "192.0.2.66"), "192.0.2.66");

  StartAgent();
  const std::string taken = "Another program holds the local DNS address — using the network's DNS";
  EXPECT_TRUE(Eventually([&] { return Status() == taken; })) << Menu() << AgentErrors();
  EXPECT_TRUE(Eventually([&] { return ResolvConf() == kOriginalResolvConf; })) << ResolvConf();
  // A program on the machine gets the network's answer, not the other server's.
  std::vector<std::string> answer = common::Fields(
      platform::Run({"getent", "ahostsv4", "lookup.example"}, platform::RunOptions::Output().WithTimeout(10s)).out);
  EXPECT_EQ(answer.empty() ? "" : answer[0], kNetworkAnswer);

  (*impostor)->Kill();
  (void)(*impostor)->Wait();
  AwaitActive();
}

// Port 853 silent (a network that blocks it) for 30 s here (2 minutes in
// the report): the machine resolves through the network's own resolver
// and comes back to the upstreams when they answer again.
TEST_F(AgentLinuxChaosTest, SilentUpstreamsHandTheMachineToTheNetworksDNSAndBack) {
  Network net(box_.ca());
  ASSERT_GE(StartAgent().verified, 0);
  AwaitActive();
  PollStatus();
  LookupProber prober(t0_);
  ASSERT_TRUE(Eventually([&] { return prober.AnsweredAfter(0, kUpstreamAnswer); })) << Menu();

  Fault f{Now(), 0};
  net.silent = true;
  const std::string fallback = "Encrypted DNS unreachable — using the network's DNS";
  EXPECT_TRUE(Eventually([&] { return Status() == fallback; }, 40s)) << Menu() << AgentErrors();
  EXPECT_TRUE(Eventually([&] { return ResolvConf() == kOriginalResolvConf; })) << ResolvConf();
  // Never blamed on the Wi-Fi.
  EXPECT_EQ(Menu().find("WiFi Selection Required"), std::string::npos) << Menu();
  HoldFault(f, 30);
  net.silent = false;
  f.end = Now();
  EXPECT_TRUE(Eventually([&] { return Status() == kActive && FirstNameserver(ResolvConf()) == "127.0.0.1"; }))
      << Menu() << ResolvConf();
  const double activeAt = Now();
  EXPECT_TRUE(Eventually([&] { return prober.AnsweredAfter(f.end, kUpstreamAnswer); }));
  prober.Stop();
  const std::vector<Lookup> lookups = prober.Results();
  Report("upstreams silent", f, lookups, activeAt);
  for (const Lookup& l : lookups) {
    if (l.at >= f.start + 25 && l.at + l.seconds <= f.end) {
      EXPECT_EQ(l.answer, kNetworkAnswer) << "lookup at " << l.at;
    }
  }
}

TEST_F(AgentLinuxChaosTest, AKilledServerIsReplacedAndLookupsComeBack) {
  Network net(box_.ca());
  ASSERT_GE(StartAgent().verified, 0);
  AwaitActive();
  PollStatus();
  LookupProber prober(t0_);
  ASSERT_TRUE(Eventually([&] { return prober.AnsweredAfter(0, kUpstreamAnswer); })) << Menu();

  const pid_t killed = Servers().at(0);
  Fault f{Now(), 0};
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  EXPECT_TRUE(Eventually([&] {
    std::vector<pid_t> now = Servers();
    return now.size() == 1 && now[0] != killed;
  })) << Processes() << Menu() << AgentErrors();
  f.end = Now();
  EXPECT_TRUE(Eventually([&] { return Status() == kActive; })) << Menu();
  const double activeAt = Now();
  EXPECT_TRUE(Eventually([&] { return prober.AnsweredAfter(f.end + 1, kUpstreamAnswer); }));
  prober.Stop();
  const std::vector<Lookup> lookups = prober.Results();
  Report("server killed", f, lookups, activeAt);
  std::printf("FIGURES server killed: a new server %.2f s after the kill\n", f.end - f.start);
  for (const Lookup& l : lookups) {
    if (l.at >= f.end + 1) {
      EXPECT_EQ(l.answer, kUpstreamAnswer) << "lookup at " << l.at;
    }
  }
}

TEST_F(AgentLinuxChaosTest, AKilledAgentLeavesNoSecondServer) {
  Network net(box_.ca());
  ASSERT_GE(StartAgent().verified, 0);
  AwaitActive();
  ::kill(agent_->pid(), SIGKILL);
  (void)agent_->Wait();
  agent_.reset();
  // The server dies with the agent that started it: no orphan keeps the port.
  EXPECT_TRUE(Eventually([&] { return Servers().empty(); })) << Processes();
  const size_t left = Servers().size();
  // The next agent of the user starts its own server: one server, on the
  // current configuration (a leftover it would stop first; see OrphanTest).
  const Started again = StartAgent();
  EXPECT_TRUE(Eventually([&] { return Status() == kActive && FirstNameserver(ResolvConf()) == "127.0.0.1"; }))
      << Menu() << AgentErrors();
  EXPECT_NE(testing::DigUntil("after.example", "A", kUpstreamAnswer), "");
  const size_t after = Servers().size();
  std::printf("FIGURES agent killed: %zu server(s) left by the killed agent, %zu after the restart; status shown %.2f s "
              "and verified %.2f s after the restart\n",
              left, after, again.shown, again.verified);
  EXPECT_EQ(after, 1u) << Processes();

  // Two SIGTERMs in a row: the second changes nothing, the learned name is
  // saved and the server goes with the agent.
  ASSERT_TRUE(Eventually([&] {
    return common::ReadFile(state_ + "/dns-cache-warm.hosts").value_or("").find("after.example") != std::string::npos;
  })) << AgentErrors();
  const pid_t server = Servers().at(0);
  ::kill(agent_->pid(), SIGTERM);
  ::kill(agent_->pid(), SIGTERM);
  ASSERT_TRUE(Eventually([&] { return Ended(agent_->pid()); }, 60s)) << AgentErrors();
  EXPECT_TRUE(agent_->Wait().has_value()) << AgentErrors();
  EXPECT_TRUE(Ended(server));
  EXPECT_NE(common::ReadFile(state_ + "/dns-cache.lru.json").value_or("").find("after.example."), std::string::npos);
}

// A network that swallows everything: the upstreams take connections and
// never speak TLS, the network's resolver never answers, no probe page.
struct DeadNetwork {
  explicit DeadNetwork(const testing::TestCA& ca)
      : cloudflare(ca, {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}, .stall_handshake = true},
                   Resolver(kUpstreamAnswer)),
        google(ca, {.addr = "8.8.8.8:853", .dns_names = {"dns.google"}, .stall_handshake = true},
               Resolver(kUpstreamAnswer)),
        dhcp([](const testing::DNSRequest&) { return testing::DNSReply::None(); }, "10.53.0.1:53") {}
  testing::TLSTestServer cloudflare, google;
  testing::UDPTestServer dhcp;
};

// Without internet, the status is right at once and quitting is quick
// while the heartbeat's lookups and the cache's connects hang; a second
// SIGTERM while it quits changes nothing.
TEST_F(AgentLinuxChaosTest, StartAndQuitWithoutInternet) {
  DeadNetwork net(box_.ca());
  SeedCacheFile(state_ + "/dns-cache.lru.json", "seeded.example.", "192.0.2.50", uid_, gid_);
  const Started first = StartAgent();
  ASSERT_GE(first.verified, 0);
  // Names asked now make the agent's work (learning, the heartbeat's
  // probe) wait on the upstreams.
  for (const char* name : {"quit1.chaos.example", "quit2.chaos.example"}) {
    (void)platform::Run({"getent", "ahostsv4", name}, platform::RunOptions::Output().WithTimeout(30s));
  }
  ASSERT_EQ(Servers().size(), 1u) << Processes();
  const pid_t server = Servers()[0];

  const auto quit = SteadyClock::now();
  ASSERT_TRUE(Click("Quit agent").ok());
  ASSERT_TRUE(Eventually([&] { return Ended(agent_->pid()); }, 60s)) << AgentErrors();
  const double quitAfter = Since(quit);
  EXPECT_TRUE(agent_->Wait().has_value()) << AgentErrors();
  EXPECT_TRUE(Ended(server));
  EXPECT_NE(common::ReadFile(state_ + "/dns-cache.lru.json").value_or("").find("seeded.example."), std::string::npos);

  // Again, quit by two SIGTERMs in a row.
  agent_.reset();
  const Started second = StartAgent();
  ASSERT_EQ(Servers().size(), 1u) << Processes();
  const pid_t again = Servers()[0];
  const auto term = SteadyClock::now();
  ::kill(agent_->pid(), SIGTERM);
  ::kill(agent_->pid(), SIGTERM);
  ASSERT_TRUE(Eventually([&] { return Ended(agent_->pid()); }, 60s)) << AgentErrors();
  const double termAfter = Since(term);
  EXPECT_TRUE(agent_->Wait().has_value()) << AgentErrors();
  EXPECT_TRUE(Ended(again));
  std::printf("FIGURES no internet: status shown %.2f s and verified %.2f s after start (then %.2f s and %.2f s); "
              "quit in %.2f s, two SIGTERMs in %.2f s\n",
              first.shown, first.verified, second.shown, second.verified, quitAfter, termAfter);
}

}  // namespace
}  // namespace vntl::agent
