#include "network/linux_monitor.h"

#include "network/linux_networkmanager.h"
#include "network/linux_route.h"

namespace vntl::network {

Status LinuxMonitor::Check(const brand::Config& config) {
  Time now = clock_().UTC();
  if (defaultRouteInterface(tools_).empty()) return checkWithoutRoute(now);
  if (std::optional<Status> found = probeCaptivePortal(config, clock_, probe_)) return *found;
  return HealthyStatus(now);
}

Status LinuxMonitor::checkWithoutRoute(Time now) const {
  if (!networkManager_) return NoRouteStatus(now);
  LinuxNetworkManager nm(tools_);
  LinuxNetworkManager::WiFiDevice wifi = nm.FirstWiFiDevice();
  if (wifi.name.empty() || !nm.WiFiRadioOn()) return NoRouteStatus(now);
  if (wifi.state == "disconnected") return WiFiDisconnectedStatus(now, wifi.name + ": disconnected");
  // "connecting (getting IP configuration)" and the like: a network is
  // chosen, so the route is what is missing.
  if (wifi.state == "connected" || wifi.state.starts_with("connecting")) return NoRouteStatus(now);
  return NoNetworkSelectedStatus(now);
}

}  // namespace vntl::network
