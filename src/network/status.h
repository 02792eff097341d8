#ifndef VNTL_NETWORK_STATUS_H_
#define VNTL_NETWORK_STATUS_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"

namespace vntl::brand {
struct Config;
}  // namespace vntl::brand

namespace vntl::network {

// Kind names a network verdict. It is plain text so that any stored or
// foreign value can be carried; the empty kind means healthy.
using Kind = std::string;

inline constexpr std::string_view kKindHealthy = "";
inline constexpr std::string_view kKindCaptivePortal = "captive_portal";
inline constexpr std::string_view kKindWiFiSelectionRequired = "wifi_selection_required";
inline constexpr std::string_view kKindWiFiDisconnected = "wifi_disconnected";
inline constexpr std::string_view kKindLocationLockedWiFi = "location_locked_wifi";
inline constexpr std::string_view kKindNoRoute = "no_route";

// Label is the headline of a kind; unknown kinds, the empty one included,
// read "Connected".
std::string_view Label(std::string_view kind);

// Status is one verdict of the network monitor, with the fields the
// captive-portal escape folds in. A plain value; copies are independent.
struct Status {
  std::string Kind;  // a network::Kind
  std::string Title;
  std::string Summary;
  std::string Detail;  // may be empty
  std::vector<std::string> Suggestions;  // in display order
  Time CheckedAt;  // UTC
  // Set by the captive-portal escape: it is in force, the DHCP resolvers it
  // uses, and the text of its last error ("" when none).
  bool EscapeActive = false;
  std::vector<std::string> DHCPServers;
  std::string EscapeError;

  // True for every kind but the healthy one.
  bool Alerting() const { return !Kind.empty(); }
  // True for the kinds that leave the Mac without internet access:
  // no_route, captive_portal, wifi_disconnected, wifi_selection_required.
  bool NoInternet() const;

  friend bool operator==(const Status&, const Status&) = default;
};

// The verdicts with their fixed texts; each carries `checked_at` as given.
Status HealthyStatus(Time checked_at);
Status CaptivePortalStatus(Time checked_at);
Status ProbeFailedStatus(Time checked_at, std::string_view error_text);

// Whether a verdict is the probe-failure one: a route exists but the
// captive-portal probe got no response. Its lookups go through whatever
// resolver the system uses, the agent's own server included.
bool IsProbeFailure(const Status& s);
Status WiFiDisconnectedStatus(Time checked_at, std::string_view network_text);
Status NoNetworkSelectedStatus(Time checked_at);
Status LocationLockedStatus(Time checked_at);
Status NoRouteStatus(Time checked_at);

// Monitor answers, once per heartbeat, whether the machine is online and if
// not why. Check never fails and always sets CheckedAt.
class Monitor {
 public:
  virtual ~Monitor() = default;
  virtual Status Check(const brand::Config& config) = 0;
};

}  // namespace vntl::network

#endif  // VNTL_NETWORK_STATUS_H_
