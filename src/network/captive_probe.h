#ifndef VNTL_NETWORK_CAPTIVE_PROBE_H_
#define VNTL_NETWORK_CAPTIVE_PROBE_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "brand/config.h"
#include "common/time.h"
#include "network/status.h"
#include "platform/host_lookup.h"

namespace vntl::network {

// How the captive-portal probe reaches the network. The defaults are the
// real ones; tests swap the lookup and map connections to loopback.
struct ProbeOptions {
  // Resolves the probe URL's host for the URL check.
  platform::HostLookup lookup = platform::SystemHostLookup();
  // Connection mappings "HOST:PORT:CONNECT-HOST:CONNECT-PORT" (an empty
  // HOST or PORT matches any) handed to the HTTP client, so a test can keep
  // a public name in the URL while the bytes go to a loopback server.
  std::vector<std::string> connectTo;
  // The whole exchange, redirects and the first body read included.
  Duration timeout = std::chrono::seconds(4);
  // More redirects than this end the exchange without a response.
  int maxRedirects = 10;
};

// The User-Agent the probe sends.
inline constexpr std::string_view kProbeUserAgent = "Mozilla/5.0 (compatible; VNTL-NetworkMonitor/1.0)";

// probeCaptivePortal fetches network_monitor.captive_probe_url (the
// built-in detection page when empty) with a plain GET. It returns nothing
// when the network looks open (status 204, or "Success" within the first
// read of the body, at most 512 bytes) and also when the probe cannot run:
// the URL fails ValidateHTTPURL through `options.lookup`, or the request
// cannot be built. It returns the probe-failure verdict (kind
// wifi_selection_required, detail = the error text) when no response
// arrives, and the captive-portal verdict for any other response. A
// reported status carries clock() in UTC. Blocks for at most the lookup
// plus `options.timeout`; safe from any thread.
std::optional<Status> probeCaptivePortal(const brand::Config& config, const Clock& clock,
                                         const ProbeOptions& options = {});

}  // namespace vntl::network

#endif  // VNTL_NETWORK_CAPTIVE_PROBE_H_
