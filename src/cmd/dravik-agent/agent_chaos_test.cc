// Chaos with the running agent: its DNS server killed again and again, the
// upstreams gone silent, its state folder removed, and a full disk under
// its state. The agent must keep serving and keep its files whole.
#include <signal.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/dravik-agent/test_fixture.h"

namespace vntl::agent {
namespace {

using std::chrono::seconds;

constexpr int kRefreshSec = 2;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class AgentChaosTest : public AgentFixture {
 protected:
  // The refresh comes every kRefreshSec, and the agent's own files lie in a
  // folder of their own that a test may remove or mount over.
  void EditBrand(std::string& yaml) override {
    Replace(yaml, "reload_interval_sec: 30", "reload_interval_sec: " + std::to_string(kRefreshSec));
    Replace(yaml, "Vantrel/VNTLConfigfile", "Vantrel/state/VNTLConfigfile");
    Replace(yaml, "Vantrel/state.json", "Vantrel/state/state.json");
  }
  void SetUp() override {
    AgentFixture::SetUp();
    std::filesystem::create_directories(StateDir());
  }

  std::string StateDir() const { return box_.root() + "/state"; }
  std::string StateConf() const { return StateDir() + "/VNTLConfigfile"; }
  std::string Conf() const override { return common::ReadFile(StateConf()).value_or(""); }

};

struct Upstreams {
  explicit Upstreams(const testing::TestCA& ca)
      : cloudflare(ca, {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}}, handler()),
        google(ca, {.addr = "8.8.8.8:853", .dns_names = {"dns.google"}}, handler()) {}
  // Answers every A question with 192.0.2.7, or nothing at all while silent.
  testing::DNSHandler handler() {
    return [this](const testing::DNSRequest& req) {
      if (silent) return testing::DNSReply::None();
      const auto& q = req.query.question.at(0);
      std::vector<std::string> records;
      if (q.type == dnsmsg::kTypeA) records.push_back(q.name + " 300 IN A 192.0.2.7");
      return testing::DNSReply::Of(testing::Answer(req.query, records));
    };
  }
  std::atomic<bool> silent{false};
  testing::TLSTestServer cloudflare, google;
};

TEST_F(AgentChaosTest, KilledServerIsBackEveryTime) {
  Upstreams up(box_.ca());
  StartAgent();
  ASSERT_NE(testing::DigUntil("first.example", "A", "192.0.2.7"), "");
  for (int i = 0; i < 5; ++i) {
    const pid_t old = ServerPid();
    ASSERT_NE(old, 0) << "round " << i;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(old, SIGKILL), 0);
    pid_t now = 0;
    // One refresh, with a wide margin for a machine busy with sanitized
    // builds of every test at once.
    ASSERT_TRUE(Eventually([&] { return (now = ServerPid()) != 0 && now != old; }, seconds(kRefreshSec * 15)))
        << "round " << i << "\n" << common::ReadFile(box_.root() + "/agent.err").value_or("");
    const std::string name = "round" + std::to_string(i) + ".example";
    EXPECT_EQ(testing::DigUntil(name, "A", "192.0.2.7"), "192.0.2.7") << "round " << i;
    std::printf("round %d: server back and answering after %.2f s\n", i, SecondsSince(start));
  }
  // The watch hears the new server within a beat of its start.
  EXPECT_TRUE(Eventually([&] { return Menu().find("Status: Active") != std::string::npos; })) << Menu();
}

TEST_F(AgentChaosTest, SilentUpstreamsLeaveTheMenuQuick) {
  Upstreams up(box_.ca());
  StartAgent();
  ASSERT_NE(testing::DigUntil("before.example", "A", "192.0.2.7"), "");
  up.silent = true;
  // Queries the server cannot answer pile up while the menu is used.
  std::atomic<bool> stop{false};
  std::thread asker([&] {
    for (int i = 0; !stop; ++i) (void)testing::Dig("silent" + std::to_string(i) + ".example", "A");
  });
  std::this_thread::sleep_for(seconds(kRefreshSec + 1));
  for (int i = 0; i < 4; ++i) {
    auto start = std::chrono::steady_clock::now();
    const std::string menu = Menu();
    const double menuSec = SecondsSince(start);
    EXPECT_LT(menuSec, 2.0) << menu;
    EXPECT_NE(menu.find("Status: "), std::string::npos) << menu;
    start = std::chrono::steady_clock::now();
    const bool pause = i % 2 == 0;
    const bool clicked = Click(pause ? "Disable VNTL/15 minutes" : "Re-Enable VNTL").ok();
    const double clickSec = SecondsSince(start);
    EXPECT_TRUE(clicked);
    EXPECT_LT(clickSec, 2.0);
    // The click's work (the helper run for the services) ends before the next.
    EXPECT_TRUE(Eventually([&] { return WiFiDNS().empty() == pause; }));
    std::printf("menu %.2f s, click %.2f s; status: %s\n", menuSec, clickSec,
                menu.substr(menu.find("Status: "), menu.find('\n', menu.find("Status: ")) - menu.find("Status: ")).c_str());
  }
  stop = true;
  asker.join();
  // Back to answering once the upstreams speak again.
  ASSERT_TRUE(Eventually([&] { return !WiFiDNS().empty() && WiFiDNS()[0] == "127.0.0.1"; })) << Menu();
  up.silent = false;
  EXPECT_EQ(testing::DigUntil("after.example", "A", "192.0.2.7"), "192.0.2.7");
}

TEST_F(AgentChaosTest, RemovedStateFolderIsRecreated) {
  Upstreams up(box_.ca());
  StartAgent();
  ASSERT_NE(testing::DigUntil("before.example", "A", "192.0.2.7"), "");
  const std::string conf = common::ReadFile(StateConf()).value_or("");
  ASSERT_FALSE(conf.empty());
  // The agent may write a file into the folder while it is being removed;
  // the removal then finds it not empty and goes again.
  ASSERT_TRUE(Eventually([&] {
    std::error_code ec;
    std::filesystem::remove_all(StateDir(), ec);
    return !ec;
  }));

  // The next refresh writes the server configuration again; the server
  // answers all along.
  ASSERT_TRUE(Eventually([&] { return common::ReadFile(StateConf()).value_or("") == conf; }, seconds(kRefreshSec * 15)))
      << common::ReadFile(box_.root() + "/agent.err").value_or("");
  EXPECT_EQ(testing::DigUntil("after.example", "A", "192.0.2.7"), "192.0.2.7");
  // A change saves the user's state again.
  ASSERT_TRUE(ClickWhenShown("Disable VNTL/15 minutes")) << Menu();
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(StateDir() + "/state.json"); }))
      << common::ReadFile(box_.root() + "/agent.err").value_or("");
  EXPECT_NE(common::ReadFile(StateDir() + "/state.json").value_or("").find("\"until\""), std::string::npos);
}

TEST_F(AgentChaosTest, FullDiskTearsNoFileAndServingGoesOn) {
  ASSERT_EQ(::mount("tmpfs", StateDir().c_str(), "tmpfs", 0, "size=16m,mode=0755"), 0);
  Upstreams up(box_.ca());
  StartAgent();
  ASSERT_NE(testing::DigUntil("before.example", "A", "192.0.2.7"), "") << Menu();
  ASSERT_TRUE(ClickWhenShown("Disable VNTL/15 minutes")) << Menu();
  ASSERT_TRUE(Eventually([&] { return WiFiDNS().empty(); }));
  ASSERT_TRUE(ClickWhenShown("Re-Enable VNTL")) << Menu();
  ASSERT_TRUE(Eventually([&] { return !WiFiDNS().empty() && WiFiDNS()[0] == "127.0.0.1"; }));

  const std::vector<std::string> files = {"VNTLConfigfile", "state.json", "dns-cache.lru.json",
                                          "dns-cache-warm.hosts", "portal-escape.json"};
  // Fill what is left.
  const std::string filler = StateDir() + "/filler";
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), block.size()) && out.flush()) {}
  }
  // The server answers new names with its cache on the full disk.
  EXPECT_EQ(testing::DigUntil("full.example", "A", "192.0.2.7"), "192.0.2.7");

  // Changes the agent must save while nothing can be written: each file
  // holds its old content or the whole new one.
  const std::string activeConf = Conf();
  const std::map<std::string, bool> paused = {{"local_cache", false},     {"log_queries", false},
                                              {"ready_endpoint", false}, {"health_endpoint", false},
                                              {"custom_forwarders", false}};
  ASSERT_TRUE(ClickWhenShown("Disable VNTL/15 minutes")) << Menu();
  ASSERT_TRUE(Eventually([&] { return WiFiDNS().empty(); }));
  std::this_thread::sleep_for(seconds(kRefreshSec + 1));
  const std::string conf = Conf();
  EXPECT_TRUE(conf == activeConf || conf == Rendered("disabled", paused)) << conf;
  for (const auto& f : files) {
    const std::string path = StateDir() + "/" + f;
    auto text = common::ReadFile(path);
    if (!text) continue;
    EXPECT_FALSE(text->empty()) << f;
    if (f.ends_with(".json")) {
      EXPECT_TRUE(nlohmann::json::accept(*text)) << f << ": " << *text;
    }
  }

  // Space again: the next save goes through.
  std::filesystem::remove(filler);
  ASSERT_TRUE(ClickWhenShown("Re-Enable VNTL")) << Menu();
  ASSERT_TRUE(Eventually([&] { return !WiFiDNS().empty() && WiFiDNS()[0] == "127.0.0.1"; }));
  EXPECT_EQ(testing::DigUntil("after.example", "A", "192.0.2.7"), "192.0.2.7");
  ASSERT_TRUE(ClickWhenShown("Disable VNTL/15 minutes")) << Menu();
  EXPECT_TRUE(Eventually([&] { return Conf() == Rendered("disabled", paused); })) << Conf();
  EXPECT_NE(common::ReadFile(StateDir() + "/state.json").value_or("").find("\"until\""), std::string::npos)
      << common::ReadFile(StateDir() + "/state.json").value_or("<none>");
  for (const auto& f : files) {
    auto text = common::ReadFile(StateDir() + "/" + f);
    if (text && f.ends_with(".json")) {
      EXPECT_TRUE(nlohmann::json::accept(*text)) << f;
    }
  }
  ::umount2(StateDir().c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace vntl::agent
