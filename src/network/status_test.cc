/*
 * Checks the verdict layer by itself: each kind's label, which kinds alert or mean no internet,
 * and the exact user-facing texts of each factory. The tables compare whole strings, so any
 * wording change in status.cc must also be made here, including the U+2011 hyphen in "Wi‑Fi".
 * Every factory is also checked to leave the escape fields unset and to keep the given time.
 */
#include "network/status.h"

#include <gtest/gtest.h>

namespace vntl::network {
namespace {

TEST(KindTest, LabelOfEveryKind) {
  struct Case {
    std::string_view kind, label;
  } cases[] = {
      {"", "Connected"},
      {"captive_portal", "Network Login Required (Captive Portal)"},
      {"wifi_selection_required", "WiFi Selection Required"},
      {"wifi_disconnected", "WiFi Disconnection \u2014 New Connection Required"},
      {"location_locked_wifi", "Location Locked WiFi"},
      {"no_route", "Routing Problem \u2014 No Internet Route"},
      {"Captive_Portal", "Connected"},
      {"something_else", "Connected"},
  };
  // Unlisted spellings, including a different letter case, must yield "Connected", the same as the
  // healthy kind.
  for (const Case& c : cases) EXPECT_EQ(Label(c.kind), c.label) << c.kind;
}

TEST(StatusTest, AlertingAndNoInternet) {
  struct Case {
    std::string kind;
    bool alerting, no_internet;
  } cases[] = {
      {"", false, false},
      {"captive_portal", true, true},
      {"wifi_selection_required", true, true},
      {"wifi_disconnected", true, true},
      {"no_route", true, true},
      {"location_locked_wifi", true, false},
      {"unknown", true, false},
  };
  // The two predicates differ on location_locked_wifi and unknown kinds: both alert, but neither
  // means no internet.
  for (const Case& c : cases) {
    // A default Status with only Kind set is enough, since both predicates read only Kind.
    Status s;
    s.Kind = c.kind;
    EXPECT_EQ(s.Alerting(), c.alerting) << c.kind;
    EXPECT_EQ(s.NoInternet(), c.no_internet) << c.kind;
  }
}

// The verdict texts are shown to the user as they are: "Wi‑Fi" carries the
// non-breaking hyphen U+2011.
TEST(StatusTest, VerdictTexts) {
  // Any fixed instant works, since each factory must store it unchanged in CheckedAt.
  const Time at = Time::Unix(1700000000);
  struct Case {
    // Each row keeps the built Status next to the expected field values, so every field is
    // compared separately and a failure names the field.
    Status status;
    std::string kind, title, summary, detail;
    std::vector<std::string> suggestions;
  } cases[] = {
      {HealthyStatus(at), "", "Connected", "Network connectivity looks healthy.", "", {}},
      {CaptivePortalStatus(at),
       "captive_portal",
       "WiFi Selection Required",
       "A captive portal or network sign-in may be blocking internet access.",
       "Connectivity probe did not return success.",
       {"Open a browser and complete the network login page.",
        "VNTL can switch to DHCP DNS automatically to reach the portal login page.",
        "Select the correct Wi\u2011Fi network if you are on a guest SSID.",
        "Try forgetting and re-joining the network."}},
      {ProbeFailedStatus(at, "Get \"http://x/\": Timeout was reached"),
       "wifi_selection_required",
       "WiFi Selection Required",
       "Internet check failed \u2014 Wi\u2011Fi selection or sign-in may be required.",
       "Get \"http://x/\": Timeout was reached",
       {"Select a working Wi\u2011Fi network.", "Complete any hotel, airport, or caf\u00e9 login page."}},
      {WiFiDisconnectedStatus(at, "  You are not associated with an AirPort network.\n"),
       "wifi_disconnected",
       "WiFi Disconnection \u2014 New Connection Required",
       "Your Mac is not connected to a Wi\u2011Fi network.",
       "You are not associated with an AirPort network.",
       {"Open Wi\u2011Fi settings and choose a network.", "Verify the router is powered on and in range.",
        "Turn Wi\u2011Fi off and on if the network list is empty."}},
      {NoNetworkSelectedStatus(at),
       "wifi_selection_required",
       "WiFi Selection Required",
       "Wi\u2011Fi is on but no network is selected.",
       "Association status could not be confirmed.",
       {"Select a Wi\u2011Fi network from the list.",
        "If no networks appear, enable Location Services for Wi\u2011Fi scanning."}},
      {LocationLockedStatus(at),
       "location_locked_wifi",
       "Location Locked WiFi",
       "Location Services may be blocking Wi\u2011Fi network discovery.",
       "macOS can hide nearby networks when location access is restricted.",
       {"Open System Settings \u2192 Privacy & Security \u2192 Location Services.",
        "Enable Location Services and allow System Services / Wi\u2011Fi scanning.",
        "Then reopen Wi\u2011Fi and select your network."}},
      {NoRouteStatus(at),
       "no_route",
       "Routing Problem \u2014 No Internet Route",
       "No default internet route is available.",
       "The system cannot reach the internet gateway.",
       {"Reconnect Wi\u2011Fi or Ethernet.", "Restart your router or modem.",
        "Check VPN or firewall software blocking routes."}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags failures with the kind, which is empty for the healthy case.
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.status.Kind, c.kind);
    // Titles come from Label except for the captive portal, whose title is "WiFi Selection
    // Required".
    EXPECT_EQ(c.status.Title, c.title);
    EXPECT_EQ(c.status.Summary, c.summary);
    EXPECT_EQ(c.status.Detail, c.detail);
    // Suggestions are compared in order, since Status keeps them in display order.
    EXPECT_EQ(c.status.Suggestions, c.suggestions);
    // CheckedAt must equal the input instant, showing the factories do not convert it.
    EXPECT_EQ(c.status.CheckedAt, at);
    // The escape fields must start unset, since the factories never fill them.
    EXPECT_FALSE(c.status.EscapeActive);
    EXPECT_TRUE(c.status.DHCPServers.empty());
    EXPECT_EQ(c.status.EscapeError, "");
  }
}

}  // namespace
}  // namespace vntl::network
