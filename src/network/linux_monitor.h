#ifndef VNTL_NETWORK_LINUX_MONITOR_H_
#define VNTL_NETWORK_LINUX_MONITOR_H_

#include "network/captive_probe.h"
#include "platform/linux_tools.h"
#include "network/status.h"

namespace vntl::network {

// The Linux monitor: the default route from the kernel's tables, then the
// same captive-portal probe as on macOS; without a route, the Wi-Fi radio
// and the first Wi-Fi device's state from NetworkManager when it runs.
// Linux has no Location Services, so "location_locked_wifi" never occurs.
// Without a route:
//   radio on, Wi-Fi device "disconnected"          -> wifi_disconnected,
//                                                     detail "DEVICE: disconnected"
//   radio on, Wi-Fi device neither connected, connecting nor disconnected
//   ("unavailable", "unknown", ...)                 -> wifi_selection_required
//   anything else, or no NetworkManager            -> no_route
// Holds only its constant seams; Check may run on any thread and blocks
// for the nmcli runs and the probe.
class LinuxMonitor final : public Monitor {
 public:
  LinuxMonitor(platform::LinuxTools tools, bool networkManager, ProbeOptions probe = {}, Clock clock = SystemClock())
      : tools_(std::move(tools)), networkManager_(networkManager), probe_(std::move(probe)), clock_(std::move(clock)) {}

  Status Check(const brand::Config& config) override;

 private:
  Status checkWithoutRoute(Time now) const;

  const platform::LinuxTools tools_;
  const bool networkManager_;
  const ProbeOptions probe_;
  const Clock clock_;
};

}  // namespace vntl::network

#endif  // VNTL_NETWORK_LINUX_MONITOR_H_
