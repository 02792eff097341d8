// The captive-portal road on the simulated Mac: the monitor sees the portal,
// the escape puts the network's DHCP resolvers on the Wi-Fi service through
// the real privileged helper (run by the simulated sudo), the help page
// tells the user, and the first healthy verdict puts the previous servers
// back.
#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/file.h"
#include "network/escape.h"
#include "network/help_page.h"
#include "network/monitor.h"
#include "network/test_tools.h"
#include "testing/fakemac/simulated_mac.h"
#include "testing/http/http_server.h"
#include "testing/temp_dir.h"

namespace vntl::network {
namespace {

using Call = testing::SimulatedMac::Call;
using testing::HTTPRequest;
using testing::HTTPServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const Time kNow = Time::Unix(1740821400);

class EscapeRoadTest : public ::testing::Test {
 protected:
  EscapeRoadTest() {
    cfg.network_monitor.captive_probe_url = "http://portal-check.example/hotspot-detect.html";
    cfg.network_monitor.captive_portal_escape = true;
    cfg.network_monitor.use_dhcp_nameservers = true;
    helper = mac.InstallPrivilegedHelper();
    mac.AddService("Wi-Fi", "en0");
    mac.SetActiveInterface("en0", {"192.168.1.20"}, {"192.168.1.1"});
    mac.SetWiFi("en0", true, "CafeNet");
    mac.SetDefaultRoute("192.168.1.1", "en0");
    probe.lookup = [](std::string_view) -> Result<std::vector<platform::IPAddr>> {
      return std::vector<platform::IPAddr>{*platform::IPAddr::Parse("203.0.113.80")};
    };
    probe.connectTo = {fmt::format("::127.0.0.1:{}", portal.port())};
  }

  std::unique_ptr<Escape> NewEscape() {
    return Escape::NewEscape(home.Path("state.json"), std::make_shared<darwinDHCP>(tools));
  }

  // One heartbeat as the status bar runs it: check, let the escape react,
  // fold it in and rewrite the help page.
  std::pair<Status, EscapeOutcome> Heartbeat(Escape& escape) {
    Status s = darwinMonitor(tools, probe, [] { return kNow; }).Check(cfg);
    EscapeOutcome out = escape.HandleCheck(cfg, s);
    s = ApplyEscapeToStatus(s, out.state, out.error);
    EXPECT_TRUE(WriteHelpPage(HelpPath(), s));
    return {s, out};
  }

  std::string HelpPath() const { return home.Path("help/network.html"); }
  std::string HelpPage() const { return common::ReadFile(HelpPath()).value_or(""); }

  testing::SimulatedMac mac;
  platform::DarwinTools tools = SimulatedTools(mac);
  testing::TempDir home;
  brand::Config cfg;
  std::string helper;
  ProbeOptions probe;
  // Until the user signs in, the portal sends every request to its login page.
  std::atomic<bool> signed_in{false};
  HTTPServer portal{[this](const HTTPRequest& req) {
    if (signed_in) return testing::Respond(200, "<HTML><HEAD><TITLE>Success</TITLE></HEAD></HTML>");
    if (req.target != "/login") return testing::Redirect(302, "http://portal-check.example/login");
    return testing::Respond(200, "<html>Welcome to CafeNet. Please sign in.</html>");
  }};
};

TEST_F(EscapeRoadTest, PortalThenSignInRestoresThePreviousServers) {
  mac.SetDNSServers("Wi-Fi", {"127.0.0.1", "1.1.1.1"});
  auto escape = NewEscape();

  auto [captive, on] = Heartbeat(*escape);
  EXPECT_EQ(captive.Kind, "captive_portal");
  EXPECT_TRUE(on.changed);
  EXPECT_FALSE(on.error);
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre("192.168.1.1"));
  EXPECT_EQ(mac.CallsTo("sudo"), (std::vector<Call>{{"sudo", "-n", helper, "set-dns-servers", "Wi-Fi", "192.168.1.1"}}));
  EXPECT_EQ(escape->Forwarders(), std::vector<std::string>{"192.168.1.1"});
  EXPECT_THAT(HelpPage(), HasSubstr("<h3>Captive portal DNS escape</h3>"));
  EXPECT_THAT(HelpPage(), HasSubstr("DHCP DNS: <code>192.168.1.1</code>"));

  // Still behind the portal, after a restart of the agent: nothing more is changed.
  escape = NewEscape();
  mac.ClearCalls();
  auto [still, again] = Heartbeat(*escape);
  EXPECT_EQ(still.Kind, "captive_portal");
  EXPECT_TRUE(still.EscapeActive);
  EXPECT_FALSE(again.changed);
  EXPECT_THAT(mac.CallsTo("sudo"), IsEmpty());

  signed_in = true;
  auto [healthy, off] = Heartbeat(*escape);
  EXPECT_EQ(healthy.Kind, "");
  EXPECT_TRUE(off.changed);
  EXPECT_FALSE(off.error);
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre("127.0.0.1", "1.1.1.1"));
  EXPECT_EQ(mac.CallsTo("sudo"),
            (std::vector<Call>{{"sudo", "-n", helper, "set-dns-servers", "Wi-Fi", "127.0.0.1", "1.1.1.1"}}));
  EXPECT_THAT(HelpPage(), HasSubstr("<h2>Connection restored</h2>"));
  EXPECT_EQ(common::ReadFile(home.Path("portal-escape.json")).value_or(""),
            "{\n  \"active\": false,\n  \"previous_was_dhcp\": false\n}\n");
}

TEST_F(EscapeRoadTest, ServiceWithoutOwnServersGoesBackToDHCP) {
  auto escape = NewEscape();
  ASSERT_TRUE(Heartbeat(*escape).second.changed);
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre("192.168.1.1"));
  signed_in = true;
  ASSERT_TRUE(Heartbeat(*escape).second.changed);
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), IsEmpty());
  EXPECT_EQ(mac.CallsTo("sudo"), (std::vector<Call>{{"sudo", "-n", helper, "set-dns-servers", "Wi-Fi", "192.168.1.1"},
                                                   {"sudo", "-n", helper, "restore-dhcp-dns", "Wi-Fi"}}));
}

// What the user reads when the escape cannot start.
TEST_F(EscapeRoadTest, FailuresReachTheHelpPage) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
    bool renew_hint;
    size_t sudo_calls;
  } cases[] = {
      {"no DHCP resolvers", [&] { mac.SetActiveInterface("en0", {"192.168.1.20"}, {}); },
       "no DHCP nameservers available", true, 0},
      {"public DHCP resolver", [&] { mac.SetActiveInterface("en0", {"192.168.1.20"}, {"203.0.113.9"}); },
       "DNS server 203.0.113.9 is not allowed", false, 0},
      {"password required", [&] { mac.SetSudoPasswordRequired(true); }, "exit status 1", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mac.SetActiveInterface("en0", {"192.168.1.20"}, {"192.168.1.1"});
    mac.SetSudoPasswordRequired(false);
    mac.ClearCalls();
    c.arrange();
    auto escape = NewEscape();
    auto [s, out] = Heartbeat(*escape);
    EXPECT_FALSE(out.changed);
    EXPECT_EQ(s.EscapeError, c.error);
    EXPECT_EQ(s.Suggestions.back() == "Renew DHCP lease (turn Wi\u2011Fi off and on) so router DNS can be discovered.",
              c.renew_hint);
    EXPECT_THAT(HelpPage(), HasSubstr("<h3>DNS escape issue</h3><p class=\"small\"><code>" + c.error + "</code>"));
    EXPECT_THAT(mac.DNSServers("Wi-Fi"), IsEmpty());
    EXPECT_EQ(mac.CallsTo("sudo").size(), c.sudo_calls);
    EXPECT_FALSE(common::Exists(home.Path("portal-escape.json")));
  }
}

}  // namespace
}  // namespace vntl::network
