#ifndef VNTL_NETWORK_MONITOR_H_
#define VNTL_NETWORK_MONITOR_H_

#include "brand/config.h"
#include "common/time.h"
#include "network/captive_probe.h"
#include "network/status.h"
#include "platform/darwin_tools.h"

namespace vntl::network {

// The macOS monitor: the default route, then the captive-portal probe, or,
// without a route, the Wi-Fi power and association and Location Services.
// Holds only its constant seams; Check may run on any thread and blocks
// for its commands and the probe (at most the probe's time limit plus the
// URL check's lookup).
class darwinMonitor final : public Monitor {
 public:
  explicit darwinMonitor(platform::DarwinTools tools = platform::DarwinTools::Default(), ProbeOptions probe = {},
                         Clock clock = SystemClock())
      : tools_(std::move(tools)), probe_(std::move(probe)), clock_(std::move(clock)) {}

  Status Check(const brand::Config& config) override;

 private:
  Status checkWithoutRoute(Time now) const;

  const platform::DarwinTools tools_;
  const ProbeOptions probe_;
  const Clock clock_;
};

// Whether "route -n get default" names a gateway.
bool hasDefaultRoute(const platform::DarwinTools& tools);

// Whether Location Services are off while Wi-Fi on "en0" is powered but
// not associated, which hides the networks around.
bool locationBlocksWiFi(const platform::DarwinTools& tools);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_MONITOR_H_
