/*
 * Builds the fixed verdicts the monitors return. Each factory passes its kind, title, summary,
 * detail and suggestions to Make, which leaves the captive-portal escape fields at their defaults.
 * Label maps kinds to headlines, and NoInternet and IsProbeFailure classify a finished Status. The
 * WIFI macro splices the non-breaking-hyphen spelling into user-facing literals at compile time.
 */
#include "network/status.h"

#include "common/strings.h"

namespace vntl::network {

namespace {

// "Wi‑Fi" in the texts below is written with U+2011, the non-breaking
// hyphen, so the word never wraps in the menu or on the help page.
#define WIFI "Wi\u2011Fi"

// The probe-failure verdict's summary, which sets it apart from the other
// "wifi_selection_required" one (Wi-Fi on, no network selected).
constexpr std::string_view kProbeFailedSummary =
    "Internet check failed \u2014 " WIFI " selection or sign-in may be required.";

// EscapeActive, DHCPServers and EscapeError are not set here, so every factory verdict starts with
// the escape off and no servers or error.
Status Make(std::string_view kind, std::string_view title, Time checked_at, std::string_view summary,
            std::string_view detail, std::vector<std::string> suggestions) {
  Status s;
  s.Kind = kind;
  s.Title = title;
  s.Summary = summary;
  s.Detail = detail;
  s.Suggestions = std::move(suggestions);
  s.CheckedAt = checked_at;
  return s;
}

}  // namespace

// Matching is exact and case-sensitive. "Captive_Portal", or any other unlisted kind, falls
// through to "Connected", as the healthy kind "" does.
std::string_view Label(std::string_view kind) {
  if (kind == kKindCaptivePortal) return "Network Login Required (Captive Portal)";
  if (kind == kKindWiFiSelectionRequired) return "WiFi Selection Required";
  if (kind == kKindWiFiDisconnected) return "WiFi Disconnection \u2014 New Connection Required";
  if (kind == kKindLocationLockedWiFi) return "Location Locked WiFi";
  if (kind == kKindNoRoute) return "Routing Problem \u2014 No Internet Route";
  return "Connected";
}

bool Status::NoInternet() const {
  // location_locked_wifi is left out, so that verdict alerts (Alerting is true) without counting
  // as no internet.
  return Kind == kKindNoRoute || Kind == kKindCaptivePortal || Kind == kKindWiFiDisconnected ||
         Kind == kKindWiFiSelectionRequired;
}

bool IsProbeFailure(const Status& s) {
  // This verdict and NoNetworkSelectedStatus share wifi_selection_required, so only the summary
  // text tells them apart. The two summaries must stay different.
  return s.Kind == kKindWiFiSelectionRequired && s.Summary == kProbeFailedSummary;
}

Status HealthyStatus(Time checked_at) {
  // Label(kKindHealthy) gives "Connected" through Label's fallback, since "" matches no listed
  // kind.
  return Make(kKindHealthy, Label(kKindHealthy), checked_at, "Network connectivity looks healthy.", "", {});
}

// The title is the probe's own wording, not the kind's label: a portal
// usually asks the user to pick or sign in to a network.
Status CaptivePortalStatus(Time checked_at) {
  return Make(kKindCaptivePortal, "WiFi Selection Required", checked_at,
              "A captive portal or network sign-in may be blocking internet access.",
              "Connectivity probe did not return success.",
              {"Open a browser and complete the network login page.",
               "VNTL can switch to DHCP DNS automatically to reach the portal login page.",
               "Select the correct " WIFI " network if you are on a guest SSID.",
               "Try forgetting and re-joining the network."});
}

Status ProbeFailedStatus(Time checked_at, std::string_view error_text) {
  // error_text goes into Detail unchanged, while WiFiDisconnectedStatus trims its text.
  return Make(kKindWiFiSelectionRequired, Label(kKindWiFiSelectionRequired), checked_at, kProbeFailedSummary, error_text,
              {"Select a working " WIFI " network.", "Complete any hotel, airport, or caf\u00e9 login page."});
}

// The raw network text is trimmed for Detail, so "  You are not associated with an AirPort
// network.\n" becomes the bare sentence.
Status WiFiDisconnectedStatus(Time checked_at, std::string_view network_text) {
  return Make(kKindWiFiDisconnected, Label(kKindWiFiDisconnected), checked_at,
              "Your Mac is not connected to a " WIFI " network.", common::TrimSpace(network_text),
              {"Open " WIFI " settings and choose a network.", "Verify the router is powered on and in range.",
               "Turn " WIFI " off and on if the network list is empty."});
}

Status NoNetworkSelectedStatus(Time checked_at) {
  // It has the same kind and title as the probe failure but its own summary, which keeps
  // IsProbeFailure false for it.
  return Make(kKindWiFiSelectionRequired, Label(kKindWiFiSelectionRequired), checked_at,
              WIFI " is on but no network is selected.", "Association status could not be confirmed.",
              {"Select a " WIFI " network from the list.",
               "If no networks appear, enable Location Services for " WIFI " scanning."});
}

Status LocationLockedStatus(Time checked_at) {
  return Make(kKindLocationLockedWiFi, Label(kKindLocationLockedWiFi), checked_at,
              "Location Services may be blocking " WIFI " network discovery.",
              "macOS can hide nearby networks when location access is restricted.",
              {"Open System Settings \u2192 Privacy & Security \u2192 Location Services.",
               "Enable Location Services and allow System Services / " WIFI " scanning.",
               "Then reopen " WIFI " and select your network."});
}

// No route is reported without any probe or Wi-Fi detail, so its texts are fixed.
Status NoRouteStatus(Time checked_at) {
  return Make(kKindNoRoute, Label(kKindNoRoute), checked_at, "No default internet route is available.",
              "The system cannot reach the internet gateway.",
              {"Reconnect " WIFI " or Ethernet.", "Restart your router or modem.",
               "Check VPN or firewall software blocking routes."});
}

#undef WIFI

}  // namespace vntl::network
