// The Linux monitor's verdicts without a route, with NetworkManager's
// Wi-Fi state played by the simulated Linux (src/testing/fakelinux); with
// a route, the probe against a loopback HTTP server.
#include "network/linux_monitor.h"

#include <gtest/gtest.h>

#include "network/simulated_tools.h"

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
    linuxMonitor monitor(SimulatedLinuxTools(sim), c.nm, {}, FixedClock());
    Status s = monitor.Check(brand::Config{});
    EXPECT_EQ(s.Kind, c.wantKind) << c.name;
    EXPECT_EQ(s.Detail, c.wantDetail) << c.name;
    EXPECT_EQ(s.CheckedAt, kNow) << c.name;
  }
}

}  // namespace
}  // namespace vntl::network
