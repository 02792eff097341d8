// End to end: the test build of the agent on the simulated Mac, with the
// real DNS server (Knot Resolver through the wrapper), DNS-over-TLS test
// upstreams on 1.1.1.1 and 8.8.8.8, the real privileged and uninstall
// helpers through the simulated sudo and AppleScript runner, a captive
// portal probe page on a test address, and the menu driven with vntlctl.
// Everything runs in the test's own network and mount namespace.
#include "cmd/dravik-agent/test_fixture.h"

#include <gtest/gtest.h>

namespace vntl::agent {
namespace {

using AgentE2ETest = AgentFixture;

TEST_F(AgentE2ETest, StartPauseResumeEscapeSecondCopyQuitAndUninstall) {
  ProbePage probe;
  const std::string name = "learn.example.";
  testing::TLSTestServer cloudflare(box_.ca(), {.addr = "1.1.1.1:853", .dns_names = {"cloudflare-dns.com"}},
                                    Answers(name, "192.0.2.7"));
  testing::TLSTestServer google(box_.ca(), {.addr = "8.8.8.8:853", .dns_names = {"dns.google"}},
                                Answers(name, "192.0.2.7"));
  const std::map<std::string, bool> active = {{"local_cache", true},     {"log_queries", false},
                                              {"ready_endpoint", false}, {"health_endpoint", false},
                                              {"custom_forwarders", false}};

  // Start: the active configuration, the server up, 127.0.0.1 first.
  StartAgent();
  EXPECT_EQ(Conf(), Rendered("active", active));
  ASSERT_TRUE(Eventually([&] { return !WiFiDNS().empty() && WiFiDNS()[0] == "127.0.0.1"; })) << Menu();
  EXPECT_EQ(Flushes(), 0u);

  // A name asked through the server is learned and warmed.
  EXPECT_NE(testing::DigUntil("learn.example", "A", "192.0.2.7"), "");
  EXPECT_TRUE(Eventually([&] {
    return common::ReadFile(box_.WarmHosts()).value_or("").find("learn.example") != std::string::npos;
  })) << common::ReadFile(box_.WarmHosts()).value_or("");

  // Pause for 15 minutes.
  ASSERT_TRUE(ClickWhenShown("Disable VNTL/15 minutes")) << Menu();
  ASSERT_TRUE(Eventually([&] { return WiFiDNS().empty(); }));
  std::map<std::string, bool> paused = active;
  paused["local_cache"] = false;
  EXPECT_EQ(Conf(), Rendered("disabled", paused));
  EXPECT_EQ(Flushes(), 1u);
  std::string menu = Menu();
  EXPECT_TRUE(menu.find("Status: Paused — re-enables in 14m (DHCP DNS)") != std::string::npos ||
              menu.find("Status: Paused — re-enables in 15m (DHCP DNS)") != std::string::npos)
      << menu;
  EXPECT_TRUE(menu.find("Re-Enable VNTL (14m left)\n") != std::string::npos ||
              menu.find("Re-Enable VNTL (15m left)\n") != std::string::npos)
      << menu;

  // Re-enable: all of it comes back.
  ASSERT_TRUE(ClickWhenShown("Re-Enable VNTL")) << Menu();
  ASSERT_TRUE(Eventually([&] { return !WiFiDNS().empty() && WiFiDNS()[0] == "127.0.0.1"; }));
  EXPECT_EQ(Conf(), Rendered("active", active));
  EXPECT_TRUE(Eventually([&] { return Menu().find("Status: Active") != std::string::npos; })) << Menu();
  EXPECT_EQ(Flushes(), 1u);

  // A captive portal: the escape puts Wi-Fi on the DHCP resolvers and
  // stops the server; back when the network is healthy.
  probe.portal = true;
  ASSERT_TRUE(Eventually([&] { return WiFiDNS() == std::vector<std::string>{"192.168.1.1"}; })) << Menu();
  ASSERT_TRUE(Eventually([&] { return Conf() == Rendered("captive", {{"local_cache", false},
                                                                      {"custom_forwarders", true},
                                                                      {"log_queries", true}},
                                                          {"192.168.1.1"}); }));
  menu = Menu();
  EXPECT_NE(menu.find("Restore DNS settings\n"), std::string::npos) << menu;
  EXPECT_EQ(testing::Dig("learn.example", "A").find("192.0.2.7"), std::string::npos);  // server stopped
  probe.portal = false;
  ASSERT_TRUE(Eventually([&] { return !WiFiDNS().empty() && WiFiDNS()[0] == "127.0.0.1"; })) << Menu();
  // The escape entry hides with the next heartbeat after the network is back.
  EXPECT_TRUE(Eventually([&] { return Menu().find("Restore DNS settings  (hidden)") != std::string::npos; })) << Menu();
  EXPECT_NE(testing::DigUntil("learn.example", "A", "192.0.2.7"), "");

  // A second agent ends at once with status 0.
  platform::RunResult second = platform::Run({agent_}, platform::RunOptions::CombinedOutput().WithTimeout(20s));
  EXPECT_EQ(second.exitCode, 0) << second.out;

  // Quit: the server stops, the services stay as they are.
  const std::vector<std::string> before = WiFiDNS();
  ASSERT_TRUE(ClickWhenShown("Quit agent")) << Menu();
  EXPECT_TRUE(agentProc_->Wait().has_value());
  agentProc_.reset();
  EXPECT_EQ(WiFiDNS(), before);
  EXPECT_EQ(testing::Dig("learn.example", "A").find("192.0.2.7"), std::string::npos);

  // Uninstall with a confirming user: the helper runs and the agent exits.
  StartAgent();
  mac_->SetDesktop({.session = true, .button = "Uninstall", .adminApproves = true});
  mac_->ClearCalls();
  ASSERT_TRUE(ClickWhenShown("Uninstall VNTL…")) << Menu();
  EXPECT_TRUE(agentProc_->Wait().has_value());
  agentProc_.reset();
  auto alerts = Read([&] { return mac_->Alerts(); });
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back().title, "Uninstall Vantrel");
  bool helperRan = false;
  for (const auto& call : Read([&] { return mac_->Calls(); })) {
    for (const auto& arg : call) helperRan |= arg.find("vntl-uninstall-helper") != std::string::npos;
  }
  EXPECT_TRUE(helperRan);
}

}  // namespace
}  // namespace vntl::agent
