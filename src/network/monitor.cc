/*
 * Decides the macOS network verdict by running system tools through the DarwinTools runner and
 * searching their output for substrings. Check tests the default route first. With a route it asks
 * the captive-portal probe, and with no verdict from the probe it reports healthy. Without a route
 * it reads Wi-Fi association and power, then Location Services. Tools run one after another, each
 * limited by kToolTimeout, and empty output contains none of the searched phrases.
 */
#include "network/monitor.h"

#include "common/strings.h"
#include "network/darwin_system_dns.h"
#include "obf/obf.h"
#include "platform/run_tool.h"

namespace vntl::network {

namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string wifiNetwork(const platform::DarwinTools& tools, const std::string& iface) {
  return platform::RunCombinedOutput(
             tools.runner, {tools.networkConfig, obf::D(obf::kGetAirportNetworkOption), iface}, kToolTimeout)
      .out;
}

std::string wifiPower(const platform::DarwinTools& tools, const std::string& iface) {
  return platform::RunCombinedOutput(
             tools.runner, {tools.networkConfig, obf::D(obf::kGetAirportPowerOption), iface}, kToolTimeout)
      .out;
}

}  // namespace

bool hasDefaultRoute(const platform::DarwinTools& tools) {
  std::string out =
      platform::RunCombinedOutput(tools.runner, {tools.route, "-n", "get", "default"}, kToolTimeout).out;
  // Both conditions must hold, so output that names a gateway but also says "not in table" counts
  // as no route.
  return Has(out, "gateway:") && !Has(out, "not in table");
}

bool locationBlocksWiFi(const platform::DarwinTools& tools) {
  platform::RunResult enabled = platform::RunCombinedOutput(
      tools.runner,
      {tools.defaults, "read", "/var/db/locationd/Library/Preferences/locationd.plist", "LocationServicesEnabled"},
      kToolTimeout);
  // Any "0" in the trimmed output lets the check go on. "1" or empty output returns false before
  // the Wi-Fi commands run.
  if (!Has(common::TrimSpace(enabled.out), "0")) return false;
  // The question is about the built-in Wi-Fi, which macOS always names en0.
  if (!Has(common::ToLower(wifiPower(tools, "en0")), "on")) return false;
  std::string network = wifiNetwork(tools, "en0");
  return Has(network, "not associated") || Has(network, "not connected");
}

Status darwinMonitor::Check(const brand::Config& config) {
  // The time is read once and converted to UTC, so every verdict from this check carries the same
  // instant.
  Time now = clock_().UTC();
  if (!hasDefaultRoute(tools_)) return checkWithoutRoute(now);
  if (std::optional<Status> found = probeCaptivePortal(config, clock_, probe_)) return *found;
  return HealthyStatus(now);
}

Status darwinMonitor::checkWithoutRoute(Time now) const {
  std::string iface = wifiInterface(tools_);
  // wifiInterface may find no Wi-Fi port, and en0 is queried then.
  if (iface.empty()) iface = "en0";
  std::string network = wifiNetwork(tools_, iface);
  std::string power = wifiPower(tools_, iface);
  bool on = Has(common::ToLower(power), "on");
  bool unassociated = Has(network, "not associated") || Has(network, "You are not connected");
  if (on && unassociated) return WiFiDisconnectedStatus(now, network);
  if (on && common::TrimSpace(network).empty()) return NoNetworkSelectedStatus(now);
  // This is reached only when the queried interface is off or associated. locationBlocksWiFi
  // inspects en0 whichever interface was queried above.
  if (locationBlocksWiFi(tools_)) return LocationLockedStatus(now);
  return NoRouteStatus(now);
}

}  // namespace vntl::network
