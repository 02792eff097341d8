/*
 * Turns one status snapshot into everything the status item shows and writes that to the toolkit's
 * menu. ComposeStatusItem has no side effect: it takes the verified status from DescribeStatus,
 * lets a flashing network alert take over the icon, title and tooltip, and sets which entries show
 * and which are checked. StatusItem::Draw hands such a view to the menu and its entries, skipping
 * null entries. Icon bytes come from loadTrayIcon, which tries the brand's configured files first
 * and then files beside the app bundle, found through bundleResource.
 */
#include "tray/status_menu.h"

#include <utility>

#include <fmt/format.h>

#include "brand/bundle.h"
#include "common/file.h"
#include "common/path.h"
#include "layout/layout.h"

namespace vntl::tray {

namespace {

// A title set by the brand wins; without one the fallback marks the local cache in effect with the
// lightning prefix, so a non-turbo status always drops it.
std::string trayTitle(const brand::Presentation& p, bool turbo) {
  const std::string& configured = turbo ? p.tray_menu_title_turbo : p.tray_menu_title;
  if (!configured.empty()) return configured;
  return turbo ? "⚡VNTL" : "VNTL";
}

}  // namespace

std::string AlertText(const network::Status& s) { return s.Title + " — click VNTL icon for help"; }

StatusItemView ComposeStatusItem(const brand::Presentation& p, const StatusSnapshot& s, Time now) {
  StatusItemView v;
  v.status = DescribeStatus(s.facts, now, s.user);
  v.statusLine = "Status: " + v.status.text;
  // The flasher's phase only counts while the network alerts: a flasher still running after the
  // heartbeat stored a healthy status draws the verified status instead.
  const bool alerting = s.network.Alerting();
  if (alerting && s.flashing) {
    // The flash alternates between the warning and the idle icon.
    v.icon = s.flashLit ? Icon::kWarning : Icon::kIdle;
    v.title = s.flashLit ? "!" : "";
    v.tooltip = p.tray_tooltip + " — " + AlertText(s.network);
  } else {
    // The icon and the title follow the verified status, not the mode alone.
    v.icon = v.status.icon;
    v.title = trayTitle(p, v.status.turbo);
    v.tooltip = p.tray_tooltip + " — " + (alerting ? AlertText(s.network) : v.status.text);
  }
  // The two pause entries exclude each other: while paused only Re-Enable shows, its time left
  // capped at kLongestPause by PauseLeft.
  v.pauseShown = !s.facts.paused;
  if (s.facts.paused) v.reEnable = fmt::format("Re-Enable VNTL ({} left)", PauseLeft(now, s.user.TempDisable));
  if (alerting) v.networkHelp = "⚠ " + s.network.Title + " — open help";
  v.restoreShown = s.network.EscapeActive;
  // Portal DNS is offered only for a captive portal not yet escaped; once the escape holds,
  // Restore takes its place.
  v.portalShown = !s.network.EscapeActive && s.network.Kind == network::kKindCaptivePortal;
  v.featureChecks = s.features;
  v.enabledCheck = s.user.Enabled;
  return v;
}

StatusItem::StatusItem(const brand::Config& cfg, toolkit::Menu& menu, std::string executable)
    : cfg_(cfg), menu_(menu), executable_(std::move(executable)) {}

namespace {

void showIf(toolkit::Item* item, bool shown) {
  if (!item) return;
  if (shown) {
    item->Show();
  } else {
    item->Hide();
  }
}

}  // namespace

void StatusItem::Draw(const StatusItemView& v, const MenuItems& items) {
  // An empty executable falls back to brand::ExecutablePath, so the bundle's icons can still be
  // found.
  const std::string& exe = executable_.empty() ? brand::ExecutablePath() : executable_;
  // Without a readable icon the item keeps the one it has.
  if (auto icon = loadTrayIcon(cfg_, IconName(v.icon), exe)) menu_.SetIcon(std::move(*icon), IconName(v.icon));
  menu_.SetTitle(v.title);
  menu_.SetTooltip(v.tooltip);
  if (items.mStatus) items.mStatus->SetTitle(v.statusLine);
  showIf(items.mTempDisableMenu, v.pauseShown);
  if (items.mTempReEnable && v.reEnable) items.mTempReEnable->SetTitle(*v.reEnable);
  showIf(items.mTempReEnable, v.reEnable.has_value());
  if (items.mNetworkHelp && v.networkHelp) items.mNetworkHelp->SetTitle(*v.networkHelp);
  showIf(items.mNetworkHelp, v.networkHelp.has_value());
  // Portal and Restore are shown or hidden only as a pair; if either entry is missing, neither is
  // touched.
  if (items.mPortalDNS && items.mRestoreDNS) {
    showIf(items.mPortalDNS, v.portalShown);
    showIf(items.mRestoreDNS, v.restoreShown);
  }
  for (const auto& [name, item] : items.menuFeat) item->SetChecked(state::FeatureOn(v.featureChecks, name));
  if (items.mToggle) items.mToggle->SetChecked(v.enabledCheck);
}

std::string bundleResource(const std::string& executable, std::string_view name) {
  if (executable.empty()) return "";
  // Symlinks are resolved so a link to the binary still reaches the Resources folder beside the
  // real file; any failure yields "", which loadTrayIcon skips.
  auto abs = common::Abs(executable);
  if (!abs) return "";
  auto resolved = common::EvalSymlinks(*abs);
  if (!resolved) return "";
  return common::Join({layout::ResourcesBeside(*resolved), name});
}

std::optional<std::string> loadTrayIcon(const brand::Config& cfg, std::string_view state,
                                        const std::string& executable) {
  // Order matters: the icon for this state first, then the idle and active logos, then the
  // bundle's files, so a missing state icon falls back to some other picture rather than none.
  const std::string candidates[] = {
      cfg.TrayIconFor(state),
      cfg.Resolve(cfg.branding.logo_tray_idle),
      cfg.Resolve(cfg.branding.logo_tray_active),
      bundleResource(executable, "AppIcon.png"),
      bundleResource(executable, "branding/assets/tray-active.png"),
  };
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    auto bytes = common::ReadFile(path);
    // An empty or unreadable file counts as absent and the next candidate is tried; with none left
    // the caller keeps the current icon.
    if (bytes && !bytes->empty()) return *bytes;
  }
  return std::nullopt;
}

}  // namespace vntl::tray
