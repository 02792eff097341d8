// The agent end to end on Linux, as a user meets it: installed the way
// scripts/run installs it (cmake --install under /usr/local, the port-53
// capability on the DNS server wrapper, the group vantrel with the user in
// it, the helper's sudoers rule), started as a normal user, on a machine
// whose DNS is a plain /etc/resolv.conf.
// The real helper changes resolv.conf as root through sudo; Knot Resolver
// answers on 127.0.0.1:53 with DNS-over-TLS test upstreams on 1.1.1.1 and
// 8.8.8.8. Everything the test changes (/usr/local, /var/lib, /etc) is its
// own copy in its own mount namespace, and the network is its own.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cmd/dravik-agent/test_support.h"
#include "common/error.h"
#include "common/file.h"
#include "common/strings.h"
#include "common/time.h"
#include "network/linux_resolvconf.h"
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
    box_.AddDefaultRoute();
    // What scripts/run does; the user below joins the group vantrel.
    testing::InstallLikeScriptsRun(box_.tmp(), {"nobody"});
    ASSERT_TRUE(common::WriteFile("/etc/hosts", "127.0.0.1 localhost\n203.0.113.80 captive.apple.com\n", 0644));
    ASSERT_TRUE(common::WriteFile("/etc/resolv.conf", kOriginalResolvConf, 0644));

    // The user: nobody, with a home, state and runtime folder of its own.
    session_ = testing::MakeSessionUser(tmp_, "nobody");
    uid_ = session_.uid;
    gid_ = session_.gid;
    user_ = session_.root;
    state_ = session_.State();
  }

  void TearDown() override {
    if (agent_ && !agent_->Exited()) {
      ::kill(agent_->pid(), SIGTERM);
      (void)agent_->Wait();
    }
  }

  // argv run as the user, with the environment a desktop session gives.
  std::vector<std::string> AsUser(std::vector<std::string> argv) const {
    return session_.Command(argv);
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
  testing::SessionUser session_;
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
  SeedCacheFile(state_ + "/dns-cache.lru.json", "seeded.example.", "192.0.2.50", uid_, gid_);

  // Start: the machine's DNS points at the local server first.
  ASSERT_NO_FATAL_FAILURE(StartAgent());
  ASSERT_TRUE(Eventually([&] { return FirstNameserver(ResolvConf()) == "127.0.0.1"; }))
      << ResolvConf() << Menu() << AgentErrors();
  // Three, as glibc reads three: the network's own resolver right after the
  // local server, then a forwarder.
  EXPECT_EQ(network::parseResolvConfServers(ResolvConf()), (std::vector<std::string>{"127.0.0.1", "203.0.113.53", "1.1.1.1"}));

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
  EXPECT_TRUE(Eventually([&] { return Menu().find("Status: Paused") != std::string::npos; })) << Menu();
  // Refused until the entry shows, which the refresh after the pause does.
  ASSERT_TRUE(Eventually([&] { return Click("Re-Enable VNTL").ok(); })) << Menu();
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
