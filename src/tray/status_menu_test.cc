/*
 * Tests ComposeStatusItem with a table of snapshots, each flattened by Drawn into one line of what
 * the user sees, and tests that StatusItem::Draw loads each state's icon from the brand's own file
 * and labels it with that state's name. Every table case is a copy of one verified, active
 * snapshot with a single change applied, so each row shows what that change alone does to the
 * view.
 */
#include "tray/status_menu.h"

#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace vntl::tray {
namespace {

// One line per view, so a table row reads as what the user sees.
std::string Drawn(const StatusItemView& v) {
  // std::map iterates by name, so the checks print sorted: in the escape case custom_forwarders
  // comes before local_cache.
  std::string checks;
  for (const auto& [name, on] : v.featureChecks) checks += fmt::format(" {}={}", name, on ? "on" : "off");
  // Hidden optional entries print "hidden"; an empty title, as in the dark flash phase, leaves two
  // spaces between the bars.
  return fmt::format("{} | {} | {} | {} | disable {} | re-enable {} | help {} | portal {} | restore {} | enable {} |{}",
                     IconName(v.icon), v.title, v.tooltip, v.statusLine, v.pauseShown ? "shown" : "hidden",
                     v.reEnable.value_or("hidden"), v.networkHelp.value_or("hidden"),
                     v.portalShown ? "shown" : "hidden", v.restoreShown ? "shown" : "hidden",
                     v.enabledCheck ? "on" : "off", checks);
}

// Every kind of snapshot the controller draws, and what the status item
// shows for it.
TEST(ComposeStatusItemTest, Table) {
  const Time now = Time::Unix(1000);
  brand::Presentation p;
  p.tray_tooltip = "Vantrel";
  // The baseline is active with the cache in effect and the server answering, and the brand sets
  // no titles, so it shows the active icon and "⚡VNTL".
  StatusSnapshot verified;
  verified.facts.mode = state::Mode::kActive;
  verified.facts.turbo = true;
  verified.facts.server = ServerHealth::kAnswering;
  verified.features = {{"local_cache", true}, {"log_queries", false}};
  // Each case changes its own copy, so no case sees another's change.
  auto with = [&](auto change) {
    StatusSnapshot s = verified;
    change(s);
    return s;
  };
  auto pause = [&](StatusSnapshot& s) {
    s.facts.mode = state::Mode::kDisabled;
    s.facts.paused = true;
    s.facts.turbo = false;
    // 2h 30m 40s left: formatDuration takes hours 2 and minutes 150 % 60 = 30, and the 40 seconds
    // are dropped, giving "2h 30m".
    s.user.TempDisable.Start(std::chrono::seconds(2 * 3600 + 30 * 60 + 40), now);
    // A pause turns the local cache off in the features as the refresh decides them.
    s.features["local_cache"] = false;
  };
  // A captive portal alerts with the title "WiFi Selection Required", as the alert and help texts
  // below show, and offers the portal entry.
  const network::Status portal = network::CaptivePortalStatus(now);
  const std::string alert = "Vantrel — WiFi Selection Required — click VNTL icon for help";
  const std::string help = "⚠ WiFi Selection Required — open help";
  const std::string active = "Active — local DNS cache in use";
  const struct {
    const char* name;
    StatusSnapshot s;
    std::string want;
  } cases[] = {
      {"verified", verified,
       "active | ⚡VNTL | Vantrel — " + active + " | Status: " + active +
           " | disable shown | re-enable hidden | help hidden | portal hidden | restore hidden | enable on |"
           " local_cache=on log_queries=off"},
      {"not yet answered", with([](StatusSnapshot& s) { s.facts.server = ServerHealth::kUnverified; }),
       "idle | VNTL | Vantrel — Starting — waiting for the local DNS server | Status: Starting — waiting for the "
       "local DNS server | disable shown | re-enable hidden | help hidden | portal hidden | restore hidden | enable on |"
       " local_cache=on log_queries=off"},
      {"paused", with(pause),
       "disabled | VNTL | Vantrel — Paused — re-enables in 2h 30m (DHCP DNS) | Status: Paused — re-enables in "
       "2h 30m (DHCP DNS) | disable hidden | re-enable Re-Enable VNTL (2h 30m left) | help hidden | portal hidden |"
       " restore hidden | enable on | local_cache=off log_queries=off"},
      {"switched off", with([](StatusSnapshot& s) {
         // Mode disabled without a pause gives the Disabled row, and Enabled false clears the
         // "Enable DNS" check.
         s.facts.mode = state::Mode::kDisabled;
         s.facts.turbo = false;
         s.user.Enabled = false;
       }),
       "disabled | VNTL | Vantrel — Disabled — DNS paused by user | Status: Disabled — DNS paused by user |"
       " disable shown | re-enable hidden | help hidden | portal hidden | restore hidden | enable off |"
       " local_cache=on log_queries=off"},
      // The status line keeps the verified status while the tooltip names
      // the alert.
      {"alert, not flashing", with([&](StatusSnapshot& s) { s.network = portal; }),
       "active | ⚡VNTL | " + alert + " | Status: " + active + " | disable shown | re-enable hidden | help " + help +
           " | portal shown | restore hidden | enable on | local_cache=on log_queries=off"},
      {"flash, lit", with([&](StatusSnapshot& s) {
         // The lit phase draws the warning icon and "!" as the title.
         s.network = portal;
         s.flashing = true;
         s.flashLit = true;
       }),
       "warning | ! | " + alert + " | Status: " + active + " | disable shown | re-enable hidden | help " + help +
           " | portal shown | restore hidden | enable on | local_cache=on log_queries=off"},
      {"flash, dark", with([&](StatusSnapshot& s) {
         // flashLit stays false, so the dark phase draws the idle icon and an empty title.
         s.network = portal;
         s.flashing = true;
       }),
       "idle |  | " + alert + " | Status: " + active + " | disable shown | re-enable hidden | help " + help +
           " | portal shown | restore hidden | enable on | local_cache=on log_queries=off"},
      // The heartbeat stored a healthy status and has not stopped the
      // flasher yet: the flash is over.
      {"flash over", with([&](StatusSnapshot& s) {
         // A healthy status does not alert, so the flasher's flags are ignored.
         s.network = network::HealthyStatus(now);
         s.flashing = true;
         s.flashLit = true;
       }),
       "active | ⚡VNTL | Vantrel — " + active + " | Status: " + active +
           " | disable shown | re-enable hidden | help hidden | portal hidden | restore hidden | enable on |"
           " local_cache=on log_queries=off"},
      {"escape", with([&](StatusSnapshot& s) {
         // The escape outranks every other active status, giving the warning icon with the plain
         // title since that row is not turbo; EscapeActive hides the portal entry and shows
         // Restore.
         s.facts.escapeActive = true;
         s.facts.turbo = false;
         s.network = portal;
         s.network.EscapeActive = true;
         s.features = {{"local_cache", false}, {"custom_forwarders", true}, {"log_queries", true}};
       }),
       "warning | VNTL | " + alert + " | Status: Network sign-in — using the network's DNS | disable shown |"
       " re-enable hidden | help " + help + " | portal hidden | restore shown | enable on |"
       " custom_forwarders=on local_cache=off log_queries=on"},
  };
  // The case name is printed with a failing comparison.
  for (const auto& c : cases) EXPECT_EQ(Drawn(ComposeStatusItem(p, c.s, now)), c.want) << c.name;

  // The brand's own titles.
  p.tray_menu_title = "Acme";
  // The brand's titles follow the status: the verified snapshot has the cache in effect, the
  // paused one does not.
  p.tray_menu_title_turbo = "Acme+";
  EXPECT_EQ(ComposeStatusItem(p, verified, now).title, "Acme+");
  EXPECT_EQ(ComposeStatusItem(p, with(pause), now).title, "Acme");
}

// Each icon is drawn from the brand's own file and reported to the control
// channel under its name.
TEST(StatusItemTest, DrawsEachIconUnderItsName) {
  vntl::testing::TempDir tmp;
  brand::Config cfg;
  cfg.baseDir = tmp.path();
  // Each state has its own file, so each drawn icon shows which candidate loadTrayIcon chose.
  cfg.branding.logo_tray_active = "tray-active.png";
  cfg.branding.logo_tray_disabled = "tray-disabled.png";
  cfg.branding.logo_tray_idle = "tray-idle.png";
  cfg.branding.logo_tray_warning = "tray-warning.png";
  const std::pair<Icon, std::string> icons[] = {
      {Icon::kActive, "active"}, {Icon::kDisabled, "disabled"}, {Icon::kIdle, "idle"}, {Icon::kWarning, "warning"}};
  // The contents differ per state, so the bytes handed to the menu tell the files apart.
  for (const auto& [icon, name] : icons) tmp.WriteFile("tray-" + name + ".png", "png of " + name);
  toolkit::Menu menu;
  StatusItem item(cfg, menu, tmp.Path("bin/agent"));
  for (const auto& [icon, name] : icons) {
    StatusItemView view;
    view.icon = icon;
    // Empty MenuItems holds only null entries and no features, so Draw changes just the icon,
    // title and tooltip.
    item.Draw(view, MenuItems{});
    // The label is the name Draw passes with the icon, the one the control channel reports.
    EXPECT_EQ(menu.View().iconLabel, name);
    EXPECT_EQ(menu.View().icon, "png of " + name);
  }
}

}  // namespace
}  // namespace vntl::tray
