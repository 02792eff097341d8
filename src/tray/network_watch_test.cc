/*
 * Tests NetworkWatch's decisions as tables of heartbeats. RunBeats feeds each row to one watch in
 * order, checks the BeatActions as a short text, and checks that the watch stored the beat's
 * status. So one row's outcome depends on every row before it. Separate tests drive the flasher's
 * phase and a manual escape's effect on the stored status.
 */
#include "tray/network_watch.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vntl::tray {
namespace {

// One line per decision, so a table row reads as what the controller does.
std::string Done(const BeatActions& a) {
  // Indexed by the enum's value, so the order must match Follow's declaration: kDraw, kRecheck,
  // kResync, kDecide.
  static const char* const kFollow[] = {"draw", "recheck", "resync", "decide"};
  std::string out = kFollow[a.follow];
  // Suffixes always come in the same order, giving texts such as "draw +help +flash".
  if (a.openHelp) out += " +help";
  if (a.startFlash) out += " +flash";
  if (a.networkChanged) out += " +new-network";
  return out;
}

// Identities differ only in the Wi-Fi name, so On("Cafe") equals itself and differs from
// On("Home").
network::NetworkIdentity On(const std::string& wifi) {
  return {.routeInterface = "en0", .gateway = "192.168.1.1", .wifiNetwork = wifi, .dhcpServers = {"192.168.1.1"}};
}

struct Step {
  const char* what;
  Heartbeat beat;
  const char* want;
};

// Runs the beats in order through one watch, as the heartbeat does.
void RunBeats(const Step* steps, size_t n) {
  // One watch for every row, since incidents, the flasher and the last healthy network carry over
  // from beat to beat.
  NetworkWatch watch;
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(steps[i].what);
    EXPECT_EQ(Done(watch.Observe(steps[i].beat)), steps[i].want);
    EXPECT_EQ(watch.status(), steps[i].beat.status);
  }
}

const Time kT = Time::Unix(1000);

// The first row is healthy with no earlier alert, so it is no recovery and only rechecks. The
// repeated portal row is unchanged, so it neither opens help nor restarts the flasher. The
// no-route row changes kind, but help was already opened in this incident.
TEST(NetworkWatchTest, IncidentsOpenHelpOnceAndRecoveryTellsTheNetwork) {
  const network::Status healthy = network::HealthyStatus(kT);
  const network::Status portal = network::CaptivePortalStatus(kT);
  const network::Status noRoute = network::NoRouteStatus(kT);
  const Step steps[] = {
      {"healthy at the start is no recovery", {.status = healthy, .identity = On("Cafe")}, "recheck"},
      {"first alert opens help and flashes", {.status = portal, .autoOpenHelp = true}, "draw +help +flash"},
      {"the same alert again", {.status = portal, .autoOpenHelp = true}, "draw"},
      // One incident, however its kind changes on the way.
      {"another offline kind, same incident", {.status = noRoute, .autoOpenHelp = true}, "draw"},
      {"back on the same network keeps the cache", {.status = healthy, .identity = On("Cafe")}, "resync"},
      {"healthy again only rechecks", {.status = healthy, .identity = On("Cafe")}, "recheck"},
      {"a new incident opens help again", {.status = portal, .autoOpenHelp = true}, "draw +help +flash"},
      {"back on another network", {.status = healthy, .identity = On("Home")}, "resync +new-network"},
      {"alert without the help wish", {.status = noRoute}, "draw +flash"},
      // An identity that cannot be read cannot be told apart from a change.
      {"back on an unknown network", {.status = healthy}, "resync +new-network"},
  };
  RunBeats(steps, std::size(steps));
}

// Location-locked is an alert but not a no-internet one, so it flashes without help. In the last
// row the escape change outranks the recovery's resync, and no new network is reported because the
// identity kept from the first healthy beat is still "Cafe".
TEST(NetworkWatchTest, EscapeChangesTakeADecisionAndOnlyOfflineAlertsOpenHelp) {
  const network::Status healthy = network::HealthyStatus(kT);
  const network::Status portal = network::CaptivePortalStatus(kT);
  network::Status escaped = portal;
  escaped.EscapeActive = true;
  const Step steps[] = {
      {"healthy", {.status = healthy, .identity = On("Cafe")}, "recheck"},
      // The machine is online behind Location Services: no page of its own.
      {"location-locked Wi-Fi", {.status = network::LocationLockedStatus(kT), .autoOpenHelp = true}, "draw +flash"},
      {"a portal, help already wished away", {.status = portal}, "draw"},
      {"the escape starts", {.status = escaped, .escapeChanged = true}, "decide"},
      {"the escape ends as the network recovers",
       {.status = healthy, .escapeChanged = true, .identity = On("Cafe")},
       "decide"},
  };
  RunBeats(steps, std::size(steps));
}

TEST(NetworkWatchTest, FlasherTurnsOnlyWhileTheAlertLasts) {
  NetworkWatch watch;
  EXPECT_FALSE(watch.FlashTick());  // no alert, no flasher
  // An alert turns the flasher on with the phase unlit; each tick then flips the phase: lit,
  // unlit, lit.
  watch.Observe({.status = network::NoRouteStatus(kT)});
  EXPECT_TRUE(watch.flashing());
  EXPECT_FALSE(watch.flashLit());
  EXPECT_TRUE(watch.FlashTick());
  EXPECT_TRUE(watch.flashLit());
  EXPECT_TRUE(watch.FlashTick());
  EXPECT_FALSE(watch.flashLit());
  EXPECT_TRUE(watch.FlashTick());
  watch.Observe({.status = network::HealthyStatus(kT)});
  EXPECT_FALSE(watch.flashing());
  EXPECT_FALSE(watch.flashLit());  // the icon does not stay lit
  EXPECT_FALSE(watch.FlashTick());
}

TEST(NetworkWatchTest, ManualEscapeReplacesTheShownEscape) {
  NetworkWatch watch;
  watch.Observe({.status = network::CaptivePortalStatus(kT), .autoOpenHelp = true});
  network::EscapeOutcome started;
  started.state.Active = true;
  started.state.UsedDHCPServers = {"192.168.1.1"};
  started.changed = true;
  // The active outcome's UsedDHCPServers show up as the status's DHCPServers.
  const network::Status& shown = watch.ApplyEscape(started);
  EXPECT_TRUE(shown.EscapeActive);
  EXPECT_EQ(shown.DHCPServers, std::vector<std::string>{"192.168.1.1"});
  // An ended escape no longer shows, though the stored status held it.
  network::EscapeOutcome ended;
  ended.changed = true;
  // A default outcome is not active, so it clears what the first call set, while the portal Kind
  // stays.
  watch.ApplyEscape(ended);
  EXPECT_FALSE(watch.status().EscapeActive);
  EXPECT_TRUE(watch.status().DHCPServers.empty());
  EXPECT_EQ(watch.status().Kind, network::kKindCaptivePortal);
}

}  // namespace
}  // namespace vntl::tray
