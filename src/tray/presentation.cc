// What the status item shows: icon, title, tooltip, status line and the
// pause entries. These only draw; they never change a decision, and they
// run without mu on values the caller took under it.
#include <algorithm>

#include <fmt/format.h>

#include "brand/bundle.h"
#include "common/file.h"
#include "common/path.h"
#include "tray/controller.h"

namespace vntl::tray {

std::string bundleResource(const std::string& executable, std::string_view name) {
  if (executable.empty()) return "";
  auto abs = common::Abs(executable);
  if (!abs) return "";
  auto resolved = common::EvalSymlinks(*abs);
  if (!resolved) return "";
  return common::Join({common::Dir(common::Dir(*resolved)), "Resources", name});
}

std::optional<std::string> loadTrayIcon(const brand::Config& cfg, std::string_view state,
                                        const std::string& executable) {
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
    if (bytes && !bytes->empty()) return *bytes;
  }
  return std::nullopt;
}

void Controller::setIcon(std::string_view state) {
  const std::string& exe = options.executable.empty() ? brand::ExecutablePath() : options.executable;
  if (auto icon = loadTrayIcon(cfg, state, exe)) tk.menu().SetIcon(std::move(*icon), state);
}

void Controller::updateTrayMenuTitle(bool flashing, bool turbo) {
  // While flashing, the flasher owns the title.
  if (flashing) return;
  const std::string& configured =
      turbo ? cfg.presentation.tray_menu_title_turbo : cfg.presentation.tray_menu_title;
  tk.menu().SetTitle(!configured.empty() ? configured : (turbo ? "⚡VNTL" : "VNTL"));
}

// The title shows the local cache in effect only while the agent has
// verified it is (DescribeStatus), not merely because the user chose it.
void Controller::syncTrayMenuTitle() {
  bool turbo;
  {
    common::MutexLock lock(mu);
    if (networkFlash) return;
    turbo = shown.turbo;
  }
  updateTrayMenuTitle(false, turbo);
}

void Controller::updateStatusLabel(const Snapshot& s, const StatusView& view) {
  if (s.items.mStatus) s.items.mStatus->SetTitle("Status: " + view.text);
  if (s.networkFlash) return;  // the flasher sets the tooltip
  const std::string& tail = s.networkText.empty() ? view.text : s.networkText;
  tk.menu().SetTooltip(cfg.presentation.tray_tooltip + " — " + tail);
}

void Controller::presentStatus() {
  const Time t = now();
  Snapshot s;
  {
    common::MutexLock lock(mu);
    if (exiting) return;
    s = snapshotLocked();
  }
  present(s, t);
}

void Controller::updateTempDisableMenu(const Snapshot& s, Time t) {
  const state::TempDisable& pause = s.user.TempDisable;
  const bool paused = s.facts.paused;
  if (toolkit::Item* parent = s.items.mTempDisableMenu) {
    if (paused) {
      parent->Hide();
    } else {
      parent->Show();
    }
  }
  if (toolkit::Item* reEnable = s.items.mTempReEnable) {
    if (paused) {
      reEnable->SetTitle(
          fmt::format("Re-Enable VNTL ({} left)", PauseLeft(t, pause)));
      reEnable->Show();
    } else {
      reEnable->Hide();
    }
  }
}

// The second half of a refresh, steps 15 to 19, on the snapshot. The icon
// and the title follow the verified status rather than the mode alone.
void Controller::present(const Snapshot& s, Time t) {
  const StatusView view = DescribeStatus(s.facts, t, s.user);
  {
    common::MutexLock lock(mu);
    shown = view;
  }
  const bool flashing = s.network.Alerting() && s.networkFlash;
  if (!flashing) setIcon(view.icon);
  updateStatusLabel(s, view);
  updateTrayMenuTitle(s.networkFlash, view.turbo);
  updateTempDisableMenu(s, t);
  for (const auto& [name, item] : s.items.menuFeat) {
    auto it = s.features.find(name);
    item->SetChecked(it != s.features.end() && it->second);
  }
  if (s.items.mToggle) s.items.mToggle->SetChecked(s.user.Enabled);
}

}  // namespace vntl::tray
