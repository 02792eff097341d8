/*
 * Tests darwinMonitor and its two route and location helpers against a SimulatedMac. The Mac
 * records its command calls, so tests can assert which tools ran and in what order. Tests with a
 * route point the probe at a loopback HTTPServer through ProbeTo. Tests without a route arrange
 * Wi-Fi power, association text and Location Services, then compare the whole Status.
 */
#include "network/monitor.h"

#include <gtest/gtest.h>

#include "network/test_tools.h"
#include "testing/fakemac/simulated_mac.h"
#include "testing/http/http_server.h"

namespace vntl::network {
namespace {

using Calls = std::vector<testing::SimulatedMac::Call>;
using testing::HTTPRequest;
using testing::HTTPServer;
using testing::Respond;

// The -5 h offset lets the offset checks show that Check stores the time converted to UTC.
const Time kMonitorNow = Time::Unix(1740821400, 7).WithOffset(-5 * 3600);

// The probe's host resolves to a public test address; its connections go
// to the loopback server.
ProbeOptions ProbeTo(const HTTPServer& server) {
  ProbeOptions options;
  options.lookup = [](std::string_view) -> Result<std::vector<platform::IPAddr>> {
    return std::vector<platform::IPAddr>{*platform::IPAddr::Parse("203.0.113.80")};
  };
  options.connectTo = {fmt::format("::127.0.0.1:{}", server.port())};
  return options;
}

class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest() {
    // Only tests that reach the probe use this URL, and ProbeTo sends its fetch to the local
    // server.
    config.network_monitor.captive_probe_url = "http://portal-check.example/hotspot-detect.html";
    mac.AddPort("Wi-Fi", "en0");
  }

  Status Check(ProbeOptions probe = {}) {
    // A new monitor is built for each call with a fixed clock, so every verdict's CheckedAt comes
    // from kMonitorNow.
    return darwinMonitor(tools, std::move(probe), [] { return kMonitorNow; }).Check(config);
  }

  testing::SimulatedMac mac;
  platform::DarwinTools tools = SimulatedTools(mac);
  brand::Config config;
};

TEST_F(MonitorTest, RouteAndOpenNetworkIsHealthy) {
  mac.SetDefaultRoute("192.168.1.1", "en0");
  HTTPServer server([](const HTTPRequest&) { return Respond(204, ""); });
  Status s = Check(ProbeTo(server));
  EXPECT_EQ(s, HealthyStatus(kMonitorNow));
  EXPECT_EQ(s.CheckedAt.Offset(), 0);
  // A 204 counts as open internet, after exactly one request.
  EXPECT_EQ(server.Requests().size(), 1u);
  // With a route, the Wi-Fi and Location Services are not asked.
  EXPECT_EQ(mac.Calls(), (Calls{{"route", "-n", "get", "default"}}));
}

TEST_F(MonitorTest, RouteWithPortalOrFailedProbe) {
  mac.SetDefaultRoute("192.168.1.1", "en0");
  HTTPServer portal([](const HTTPRequest&) { return Respond(200, "<html>Sign in to CafeNet</html>"); });
  // A 200 carrying a sign-in page yields the captive-portal verdict.
  EXPECT_EQ(Check(ProbeTo(portal)), CaptivePortalStatus(kMonitorNow.UTC()));

  HTTPServer silent([](const HTTPRequest&) { return testing::HTTPReply{"", true}; });
  ProbeOptions quick = ProbeTo(silent);
  // The silent server never answers, so the short limit makes the probe fail after about 200 ms.
  // The error text becomes the Detail.
  quick.timeout = std::chrono::milliseconds(200);
  EXPECT_EQ(Check(quick),
            ProbeFailedStatus(kMonitorNow.UTC(), "Get \"http://portal-check.example/hotspot-detect.html\": Timeout was reached"));
}

// A probe host that resolves only to a private address is never fetched,
// so the network counts as healthy.
TEST_F(MonitorTest, RouteWithRejectedProbeURLIsHealthy) {
  mac.SetDefaultRoute("192.168.1.1", "en0");
  HTTPServer server([](const HTTPRequest&) { return Respond(200, "portal"); });
  ProbeOptions probe = ProbeTo(server);
  probe.lookup = [](std::string_view) -> Result<std::vector<platform::IPAddr>> {
    return std::vector<platform::IPAddr>{*platform::IPAddr::Parse("192.168.1.1")};
  };
  EXPECT_EQ(Check(probe), HealthyStatus(kMonitorNow));
  EXPECT_TRUE(server.Requests().empty());
}

TEST(MonitorNoRouteTest, Verdicts) {
  using Mac = testing::SimulatedMac;
  struct Case {
    std::string name;
    std::function<void(const Mac&)> arrange;
    Status want;
  } cases[] = {
      {"wi-fi on, not associated", [](const Mac& m) { m.SetWiFi("en0", true, ""); },
       WiFiDisconnectedStatus(kMonitorNow, "You are not associated with an AirPort network.")},
      {"wi-fi on, no network text",
       [](const Mac& m) {
         m.SetWiFi("en0", true, "");
         // Network text made only of whitespace trims to empty, which with power on gives
         // NoNetworkSelectedStatus.
         m.SetOutput({"networksetup", "-getairportnetwork", "en0"}, "  \n");
       },
       NoNetworkSelectedStatus(kMonitorNow)},
      {"wi-fi on and associated", [](const Mac& m) { m.SetWiFi("en0", true, "CafeNet"); }, NoRouteStatus(kMonitorNow)},
      {"wi-fi off", [](const Mac& m) { m.SetWiFi("en0", false, ""); }, NoRouteStatus(kMonitorNow)},
      {"no wi-fi at all", [](const Mac&) {}, NoRouteStatus(kMonitorNow)},
      // Location Services off, but en0's power test also says off.
      {"location off, wi-fi off",
       [](const Mac& m) {
         // With en0 powered off, locationBlocksWiFi stops at its power check, so Location Services
         // being off still gives no_route.
         m.SetWiFi("en0", false, "");
         m.SetLocationServices(false);
       },
       NoRouteStatus(kMonitorNow)},
      // Wi-Fi sits on en1 and is off; the built-in en0 is powered but
      // finds no network while Location Services are off.
      {"location locked",
       [](const Mac& m) {
         // Trace: en1 is off, so neither Wi-Fi verdict applies. locationBlocksWiFi then reads
         // Location Services as off, finds en0 powered and unassociated, and returns
         // location_locked.
         m.Update([](Mac::State& s) { s.ports.clear(); });
         m.AddPort("Wi-Fi", "en1");
         m.SetWiFi("en1", false, "");
         m.SetWiFi("en0", true, "");
         m.SetLocationServices(false);
       },
       LocationLockedStatus(kMonitorNow)},
  };
  brand::Config config;
  // No case has a route, so the probe is never reached and an empty Config is enough.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new Mac with an en0 Wi-Fi port, so no arrangement carries over into the
    // next case.
    Mac mac;
    mac.AddPort("Wi-Fi", "en0");
    c.arrange(mac);
    Status s = darwinMonitor(SimulatedTools(mac), {}, [] { return kMonitorNow; }).Check(config);
    EXPECT_EQ(s, c.want);
    EXPECT_EQ(s.CheckedAt.Offset(), 0);
  }
}

TEST_F(MonitorTest, WiFiQueriesWithoutARoute) {
  mac.Update([](testing::SimulatedMac::State& s) { s.ports.clear(); });
  mac.AddPort("Wi-Fi", "en1");
  mac.SetWiFi("en1", false, "");
  mac.SetLocationServices(false);
  mac.SetWiFi("en0", false, "");
  EXPECT_EQ(Check().Kind, "no_route");
  const std::string plist = "/var/db/locationd/Library/Preferences/locationd.plist";
  // The port listing comes from wifiInterface picking en1. The list ends at en0's power query
  // because it reads off, so no en0 network query follows.
  EXPECT_EQ(mac.Calls(), (Calls{
                             {"route", "-n", "get", "default"},
                             {"networksetup", "-listallhardwareports"},
                             {"networksetup", "-getairportnetwork", "en1"},
                             {"networksetup", "-getairportpower", "en1"},
                             {"defaults", "read", plist, "LocationServicesEnabled"},
                             {"networksetup", "-getairportpower", "en0"},
                         }));
}

TEST_F(MonitorTest, DefaultRoute) {
  struct Case {
    std::string output;
    bool route;
  } cases[] = {
      {"   route to: default\n    gateway: 10.0.0.1\n  interface: en0\n", true},
      {"route: writing to routing socket: not in table\n", false},
      {"    gateway: 10.0.0.1\nnot in table\n", false},
      {"", false},
  };
  // Gateway text alone is not enough. The third case also says "not in table", and empty output
  // has neither phrase.
  for (const Case& c : cases) {
    mac.SetOutput({"route", "-n", "get", "default"}, c.output);
    EXPECT_EQ(hasDefaultRoute(tools), c.route) << c.output;
  }
}

TEST_F(MonitorTest, LocationServices) {
  struct Case {
    std::string enabled, power, network;
    bool blocks;
    // calls counts the commands run, showing where locationBlocksWiFi stops. It is 1 after a
    // setting other than "0" or an empty one, 2 after power Off, and 3 otherwise.
    size_t calls;
  } cases[] = {
      {"0\n", "Wi-Fi Power (en0): On\n", "You are not associated with an AirPort network.\n", true, 3},
      {"0\n", "Wi-Fi Power (en0): On\n", "Wi-Fi is not connected\n", true, 3},
      {"0\n", "Wi-Fi Power (en0): On\n", "Current Wi-Fi Network: CafeNet\n", false, 3},
      {"0\n", "Wi-Fi Power (en0): Off\n", "You are not associated with an AirPort network.\n", false, 2},
      {"1\n", "Wi-Fi Power (en0): On\n", "You are not associated with an AirPort network.\n", false, 1},
      {"", "Wi-Fi Power (en0): On\n", "You are not associated with an AirPort network.\n", false, 1},
  };
  const std::string plist = "/var/db/locationd/Library/Preferences/locationd.plist";
  for (const Case& c : cases) {
    // Calls are cleared for each case so the count covers only that case.
    mac.ClearCalls();
    mac.SetOutput({"defaults", "read", plist, "LocationServicesEnabled"}, c.enabled);
    mac.SetOutput({"networksetup", "-getairportpower", "en0"}, c.power);
    mac.SetOutput({"networksetup", "-getairportnetwork", "en0"}, c.network);
    EXPECT_EQ(locationBlocksWiFi(tools), c.blocks) << c.enabled << c.power << c.network;
    EXPECT_EQ(mac.Calls().size(), c.calls) << c.enabled << c.power << c.network;
  }
}

}  // namespace
}  // namespace vntl::network
