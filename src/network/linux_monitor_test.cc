// The Linux monitor's verdicts without a route, with NetworkManager's
// Wi-Fi state played by the simulated Linux (src/testing/fakelinux); with
// a route, the probe against a loopback HTTP server.
#include "network/linux_monitor.h"

#include <gtest/gtest.h>

#include <atomic>

#include "network/test_tools.h"
#include "testing/http/http_server.h"

namespace vntl::network {
namespace {

using nlohmann::json;

const Time kNow = Time::Unix(1765843200);

Clock FixedClock() {
  return [] { return kNow; };
}

TEST(LinuxMonitorTest, VerdictsWithoutARoute) {
  const struct {
    std::string name;
    bool nm;
    std::string radio;
    std::string wifiState;  // "" for no Wi-Fi device
    std::string wantKind;
    std::string wantDetail;
  } cases[] = {
      {"no NetworkManager", false, "enabled", "disconnected", "no_route", "The system cannot reach the internet gateway."},
      {"radio off", true, "disabled", "disconnected", "no_route", "The system cannot reach the internet gateway."},
      {"no Wi-Fi device", true, "enabled", "", "no_route", "The system cannot reach the internet gateway."},
      {"not associated", true, "enabled", "disconnected", "wifi_disconnected", "wlan0: disconnected"},
      {"device unavailable", true, "enabled", "unavailable", "wifi_selection_required",
       "Association status could not be confirmed."},
      {"associated", true, "enabled", "connected", "no_route", "The system cannot reach the internet gateway."},
      {"still connecting", true, "enabled", "connecting (getting IP configuration)", "no_route",
       "The system cannot reach the internet gateway."},
  };
  for (const auto& c : cases) {
    testing::SimulatedLinux sim;
    json devices = {{{"name", "eth0"}, {"type", "ethernet"}, {"state", "unavailable"}}};
    if (!c.wifiState.empty()) devices.push_back({{"name", "wlan0"}, {"type", "wifi"}, {"state", c.wifiState}});
    sim.Set({{"nm_running", c.nm}, {"wifi_radio", c.radio}, {"devices", devices}});
    LinuxMonitor monitor(SimulatedLinuxTools(sim), c.nm, {}, FixedClock());
    Status s = monitor.Check(brand::Config{});
    EXPECT_EQ(s.Kind, c.wantKind) << c.name;
    EXPECT_EQ(s.Detail, c.wantDetail) << c.name;
    EXPECT_EQ(s.CheckedAt, kNow) << c.name;
  }
}

// With a default route in the kernel's table the verdict is the probe's:
// its host resolves to a public test address, its connections go to a
// loopback server that answers as a portal would, then as a healthy
// network does.
TEST(LinuxMonitorTest, WithARouteTheProbeDecides) {
  testing::SimulatedLinux sim;
  sim.WriteFile("proc/net/route",
                "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
  std::atomic<bool> portal = true;
  testing::HTTPServer server([&](const testing::HTTPRequest&) {
    return portal ? testing::Respond(200, "<html>Sign in</html>") : testing::Respond(204, "");
  });
  ProbeOptions probe;
  probe.lookup = [](std::string_view) -> Result<std::vector<platform::IPAddr>> {
    return std::vector<platform::IPAddr>{*platform::IPAddr::Parse("203.0.113.80")};
  };
  probe.connectTo = {fmt::format("::127.0.0.1:{}", server.port())};
  brand::Config config;
  config.network_monitor.captive_probe_url = "http://portal-check.example/hotspot-detect.html";
  LinuxMonitor monitor(SimulatedLinuxTools(sim), true, probe, FixedClock());

  EXPECT_EQ(monitor.Check(config).Kind, "captive_portal");
  portal = false;
  Status healthy = monitor.Check(config);
  EXPECT_EQ(healthy.Kind, "");
  EXPECT_EQ(healthy.Title, "Connected");
  // NetworkManager is not asked while a route exists.
  EXPECT_TRUE(sim.CallsOf("nmcli").empty());
}

}  // namespace
}  // namespace vntl::network
