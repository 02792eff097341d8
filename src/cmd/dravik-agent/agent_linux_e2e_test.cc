// The agent end to end on Linux, as a user meets it: installed the way
// scripts/run installs it (cmake --install under /usr/local, the port-53
// capability on the DNS server wrapper, the group vantrel with the user in
// it, the helper's sudoers rule), started as a normal user, on a machine
// whose DNS is a plain /etc/resolv.conf.
// The real helper changes resolv.conf as root through sudo; Knot Resolver
// answers on 127.0.0.1:53 with DNS-over-TLS test upstreams on 1.1.1.1 and
// 8.8.8.8. Everything the test changes (/usr/local, /var/lib, /etc) is its
// own copy in its own mount namespace, and the network is its own.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cmd/dravik-agent/agent_test_support.h"
#include "common/error.h"
#include "common/file.h"
#include "common/strings.h"
#include "dnscache/cache.h"
#include "dnscache/cache_file.h"
#include "common/time.h"
#include "platform/process.h"
#include "testing/dns/kdig.h"
#include "testing/install/linux_install.h"
#include "testing/server/server_sandbox.h"
#include "testing/temp_dir.h"

namespace vntl::agent {
namespace {

// The machine's DNS before the agent, byte for byte what a pause and the
// uninstall must bring back: as an ISP's router hands it out, a public
// resolver outside the listed ones and an IPv6 one.
constexpr const char* kOriginalResolvConf =
    "# written by the network's DHCP client\nnameserver 203.0.113.53\nnameserver fd00::53\nsearch corp.example\n"
    "options edns0\n";

// Runs a set-up command; a failure ends the test with its output.
void MustRun(const std::vector<std::string>& argv) {
  platform::RunResult r = platform::Run(argv, platform::RunOptions::CombinedOutput().WithTimeout(120s));
  ASSERT_TRUE(r.ok()) << common::Join(argv, " ") << ": " << r.out;
}

// The "nameserver" addresses of a resolv.conf text, in order.
std::vector<std::string> Nameservers(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : common::Lines(text)) {
    if (line.starts_with("nameserver ")) out.emplace_back(common::TrimSpace(line.substr(11)));
  }
  return out;
}

// The first of them, "" when none.
std::string FirstNameserver(const std::string& text) {
  std::vector<std::string> all = Nameservers(text);
  return all.empty() ? "" : all[0];
}

// Whether the process has ended (a zombie not yet waited for counts).
bool Ended(pid_t pid) {
  std::string stat = common::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

// The answer lines of kdig asking 127.0.0.1 for name's A records:
// "NAME TTL IN A ADDRESS" each.
std::string DigAnswer(const std::string& name) {
  return platform::Run({"kdig", "@127.0.0.1", "+noall", "+answer", "+time=1", "+retry=0", name, "A"},
                       platform::RunOptions::Output().WithTimeout(5s))
      .out;
}

class AgentLinuxE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installs over /usr/local in its own mount namespace and runs sudo: needs root";
    box_.Enter({"1.1.1.1/32", "8.8.8.8/32", "203.0.113.80/32"});
    // A network with a default route, so the monitor sees one: a pair of
    // virtual links whose both ends are in this namespace, so it leads
    // nowhere.
    MustRun({"ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1"});
    MustRun({"ip", "link", "set", "veth0", "up"});
    MustRun({"ip", "link", "set", "veth1", "up"});
    MustRun({"ip", "addr", "add", "192.168.1.20/24", "dev", "veth0"});
    MustRun({"ip", "route", "add", "default", "via", "192.168.1.1", "dev", "veth0"});
    // What scripts/run does; the user below joins the group vantrel.
    testing::InstallLikeScriptsRun(box_.tmp(), {"nobody"});
    ASSERT_TRUE(common::WriteFile("/etc/hosts", "127.0.0.1 localhost\n203.0.113.80 captive.apple.com\n", 0644));
    ASSERT_TRUE(common::WriteFile("/etc/resolv.conf", kOriginalResolvConf, 0644));

    // The user: nobody, with a home, state and runtime folder of its own.
    const passwd* pw = ::getpwnam("nobody");
    ASSERT_NE(pw, nullptr);
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    user_ = tmp_.MakeDir("user");
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(user_.c_str(), 0755), 0);
    for (const char* dir : {"home", "home/.local", "home/.local/state", "home/.local/state/vantrel", "run"}) {
      const std::string path = tmp_.MakeDir("user/" + std::string(dir));
      ASSERT_EQ(::chown(path.c_str(), uid_, gid_), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
    }
    state_ = user_ + "/home/.local/state/vantrel";
  }

  void TearDown() override {
    if (agent_ && !agent_->Exited()) {
      ::kill(agent_->pid(), SIGTERM);
      (void)agent_->Wait();
    }
  }

  // argv run as the user, with the environment a desktop session gives.
  std::vector<std::string> AsUser(std::vector<std::string> argv) const {
    std::vector<std::string> full = testing::AsAccount(uid_, gid_);
    full.insert(full.end(), {"env", "-i", "HOME=" + user_ + "/home",
                             "XDG_STATE_HOME=" + user_ + "/home/.local/state", "XDG_RUNTIME_DIR=" + user_ + "/run",
                             "PATH=/usr/local/bin:/usr/bin:/bin"});
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) full.push_back(std::string(name) + "=" + value);
    }
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }

  // A cache file holding `name` → ip for an hour, owned by the user, as a
  // previous run of the agent leaves it.
  void SeedCache(const std::string& name, const std::string& ip) {
    dnscache::Cache cache(0);
    cache.BumpNetworkGen();
    const Time now = Time::Now();
    cache.Put(dnscache::Entry{.Name = name,
                              .QType = dnsmsg::kTypeA,
                              .Answers = {name + "\t3600\tIN\tA\t" + ip},
                              .OriginalTTL = 3600,
                              .CachedAt = now,
                              .ExpiresAt = now.Add(std::chrono::seconds(3600)),
                              .LastAccess = now,
                              .NetworkGen = 1});
    const std::string path = state_ + "/dns-cache.lru.json";
    ASSERT_TRUE(dnscache::SaveFile(path, cache).has_value());
    ASSERT_EQ(::chown(path.c_str(), uid_, gid_), 0);
  }

  void StartAgent() {
    auto child = platform::Child::Start(
        AsUser({"/bin/sh", "-c", "exec /usr/local/bin/dravik-agent 2>>\"$0\"", user_ + "/home/agent.err"}),
        platform::RunOptions::Silent());
    ASSERT_TRUE(child) << child.error().message();
    agent_ = std::move(*child);
    ASSERT_TRUE(Eventually([&] { return Menu().find("Status: Active") != std::string::npos; }))
        << Menu() << AgentErrors();
  }

  std::string Menu() const { return platform::Run(AsUser({"vntlctl"}), platform::RunOptions::CombinedOutput()).out; }
  platform::RunResult Click(const std::string& path) const {
    return platform::Run(AsUser({"vntlctl", "click", path}), platform::RunOptions::CombinedOutput());
  }
  std::string AgentErrors() const { return common::ReadFile(user_ + "/home/agent.err").value_or(""); }
  std::string ResolvConf() const { return common::ReadFile("/etc/resolv.conf").value_or(""); }
  std::string WarmHosts() const { return common::ReadFile(state_ + "/dns-cache-warm.hosts").value_or(""); }

  testing::ServerSandbox box_;
  testing::TempDir tmp_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string user_, state_;
  std::unique_ptr<platform::Child> agent_;
};

TEST_F(AgentLinuxE2ETest, StartAnswerWarmPauseResumeAndQuitAsANormalUser) {
  ProbePage probe;
  testing::TLSTestServer cloudflare(box_.ca(), {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}},
                                    Answers("learn.example.", "192.0.2.7"));
  testing::TLSTestServer google(box_.ca(), {.addr = "8.8.8.8:853", .dns_names = {"dns.google"}},
                                Answers("learn.example.", "192.0.2.7"));
  SeedCache("seeded.example.", "192.0.2.50");

  // Start: the machine's DNS points at the local server first.
  ASSERT_NO_FATAL_FAILURE(StartAgent());
  ASSERT_TRUE(Eventually([&] { return FirstNameserver(ResolvConf()) == "127.0.0.1"; }))
      << ResolvConf() << Menu() << AgentErrors();
  // Three, as glibc reads three: the network's own resolver right after the
  // local server, then a forwarder.
  EXPECT_EQ(Nameservers(ResolvConf()), (std::vector<std::string>{"127.0.0.1", "203.0.113.53", "1.1.1.1"}));

  // The kept name is in the warm hosts file and answered from it: with the
  // hosts file's short TTL, not the hour the upstream gave.
  ASSERT_TRUE(Eventually([&] { return WarmHosts().find("192.0.2.50 seeded.example") != std::string::npos; }))
      << WarmHosts();
  std::string answer;
  ASSERT_TRUE(Eventually([&] { return (answer = DigAnswer("seeded.example")).find("192.0.2.50") != std::string::npos; }))
      << answer;
  std::vector<std::string> fields = common::Fields(answer);
  ASSERT_GE(fields.size(), 5u) << answer;
  EXPECT_LE(std::stoi(fields[1]), 5) << answer;

  // A name asked through the server is learned and warmed: the query log
  // works for a normal user.
  EXPECT_NE(testing::DigUntil("learn.example", "A", "192.0.2.7"), "");
  EXPECT_TRUE(Eventually([&] { return WarmHosts().find("learn.example") != std::string::npos; })) << WarmHosts();

  // A pause hands DNS back byte for byte; re-enabling points it here again.
  ASSERT_TRUE(Click("Disable VNTL/15 minutes").ok()) << Menu();
  EXPECT_TRUE(Eventually([&] { return ResolvConf() == kOriginalResolvConf; })) << ResolvConf();
  EXPECT_NE(Menu().find("Status: Paused"), std::string::npos) << Menu();
  ASSERT_TRUE(Click("Re-Enable VNTL").ok()) << Menu();
  EXPECT_TRUE(Eventually([&] { return FirstNameserver(ResolvConf()) == "127.0.0.1"; })) << ResolvConf();
  EXPECT_NE(testing::DigUntil("seeded.example", "A", "192.0.2.50"), "");

  // Quit: the agent ends with status 0 and takes its server along; the
  // system DNS stays as the last refresh set it, and the cache is saved.
  ASSERT_TRUE(Click("Quit agent").ok());
  ASSERT_TRUE(Eventually([&] { return Ended(agent_->pid()); }, 20s)) << AgentErrors();
  EXPECT_TRUE(agent_->Wait().has_value()) << AgentErrors();
  EXPECT_EQ(testing::Dig("seeded.example", "A"), "");
  EXPECT_EQ(FirstNameserver(ResolvConf()), "127.0.0.1");
  std::string saved = common::ReadFile(state_ + "/dns-cache.lru.json").value_or("");
  EXPECT_NE(saved.find("learn.example."), std::string::npos) << saved;
}

}  // namespace
}  // namespace vntl::agent
