// The menu, its click tasks and the handlers of the user's choices. Every
// handler changes the user state under mu, saves it, lets go of mu and then
// refreshes, so no path takes mu twice.
#include <chrono>

#include "common/task_group.h"
#include "tray/controller.h"

namespace vntl::tray {

using std::chrono::seconds;

namespace {

const char* label(state::Feature feature) {
  switch (feature) {
    case state::Feature::kLocalCache:
      return "Local DNS cache";
    case state::Feature::kLogQueries:
      return "Query logging";
    case state::Feature::kReadyEndpoint:
      return "Ready endpoint";
    case state::Feature::kHealthEndpoint:
      return "Health endpoint";
    case state::Feature::kCustomForwarders:
      return "Custom forwarders";
  }
  return "";
}

}  // namespace

// A name the system does not know is its own label.
std::string featureLabel(const std::string& name) {
  for (state::Feature known : state::kKnownFeatures) {
    if (state::FeatureName(known) == name) return label(known);
  }
  return name;
}

// Adds every entry to a local MenuItems first and moves the whole set into items under mu in one
// step, so presentStatus, which copies items under mu, sees either the old set or the complete new
// one. The order of the calls below is the order on screen: pause entries, network entries,
// status, optional toggle, subscription features, About, Uninstall, Quit.
void Controller::buildMenu() {
  toolkit::Menu& menu = tk.menu();
  MenuItems built;
  setupTempDisableMenu(built);
  menu.AddSeparator();
  setupNetworkMenu(built);
  std::string status;
  {
    common::MutexLock lock(mu);
    status = "Status: " + shown.text;
  }
  // The text comes from shown, the status of the last draw, read under mu; the toolkit call is
  // made after the lock is released.
  built.mStatus = menu.AddItem(status, "Current agent status");
  built.mStatus->Disable();
  if (cfg.tray.menu.show_enable_toggle) {
    bool enabled;
    {
      common::MutexLock lock(mu);
      enabled = user.Enabled;
    }
    built.mToggle = menu.AddCheckItem("Enable DNS", "Toggle local DNS service", enabled);
    watchToggle(built.mToggle);
  }
  setupSubscriptionMenu(built);
  menu.AddSeparator();
  built.mAbout = menu.AddItem("About", cfg.presentation.about_text);
  // No panel shows an entry's tooltip on Linux, so a click shows the text.
  if (cfg.os == common::OS::kLinux) watch(built.mAbout, [this] { showAbout(); });
  menu.AddSeparator();
  built.mUninstall = menu.AddItem("Uninstall VNTL…", "Remove Vantrel from this computer");
  watch(built.mUninstall, [this] { runUninstall(); });
  built.mQuit = menu.AddItem("Quit agent", "Stop tray control panel");
  watch(built.mQuit, [this] { tk.Quit(); });
  // Taken before the move, since built's members are not to be relied on once they are moved into
  // items.
  toolkit::Item* about = built.mAbout;
  bool updated;
  {
    common::MutexLock lock(mu);
    items = std::move(built);
    updated = !updateNotice.empty();
  }
  // An update check that answered before the entry existed.
  if (updated) about->SetTitle("About — update available");
}

void Controller::setupTempDisableMenu(MenuItems& built) {
  toolkit::Menu& menu = tk.menu();
  built.mTempDisableMenu = menu.AddItem("Disable VNTL", "Temporarily pause VNTL and use DHCP DNS");
  struct Pause {
    toolkit::Item** member;
    const char* title;
    const char* tooltip;
    Duration d;
  };
  // Each row holds the address of its own field in built, so the loop can store every created
  // sub-item where the rest of the controller finds it.
  const Pause pauses[] = {
      {&built.mTempDisable15, "15 minutes", "Pause VNTL for 15 minutes", seconds(900)},
      {&built.mTempDisable1h, "1 hour", "Pause VNTL for 1 hour", seconds(3600)},
      {&built.mTempDisable4h, "4 hours", "Pause VNTL for 4 hours", seconds(14400)},
      {&built.mTempDisable24h, "24 hours", "Pause VNTL for 24 hours", seconds(86400)},
  };
  for (const Pause& p : pauses) {
    *p.member = built.mTempDisableMenu->AddSubItem(p.title, p.tooltip);
    // The duration is captured by value for each row, so the 1 hour item calls
    // startTempDisable(seconds(3600)) whatever the loop does afterwards.
    watch(*p.member, [this, d = p.d] { startTempDisable(d); });
  }
  built.mTempReEnable = menu.AddItem("Re-Enable VNTL", "Resume VNTL DNS immediately");
  // The entry starts hidden.
  built.mTempReEnable->Hide();
  watch(built.mTempReEnable, [this] { clearTempDisable(); });
}

void Controller::setupNetworkMenu(MenuItems& built) {
  toolkit::Menu& menu = tk.menu();
  built.mNetworkHelp = menu.AddItem("Network help", "Open network problem guide");
  built.mNetworkHelp->Hide();
  watch(built.mNetworkHelp, [this] { openNetworkHelpAndWiFi(); });
  built.mChooseWiFi = menu.AddItem("Choose Wi‑Fi network…", "Open system Wi‑Fi picker");
  watch(built.mChooseWiFi, [this] { openWiFiPicker(); });
  // The two portal entries exist only when both settings are on; otherwise mPortalDNS and
  // mRestoreDNS are left as MenuItems sets them.
  if (cfg.network_monitor.captive_portal_escape && cfg.network_monitor.use_dhcp_nameservers) {
    built.mPortalDNS = menu.AddItem("Use DHCP DNS to reach portal", "Switch to network DHCP resolvers");
    built.mPortalDNS->Hide();
    watch(built.mPortalDNS, [this] { activatePortalEscape(); });
    built.mRestoreDNS = menu.AddItem("Restore DNS settings", "Undo captive portal DNS escape");
    built.mRestoreDNS->Hide();
    watch(built.mRestoreDNS, [this] { restorePortalEscape(); });
  }
}

void Controller::setupSubscriptionMenu(MenuItems& built) {
  // Returns before adding the separator, so a hidden subscription section leaves no stray divider.
  if (!cfg.tray.menu.show_subscription_options) return;
  toolkit::Menu& menu = tk.menu();
  menu.AddSeparator();
  built.mSubscriptionMenu = menu.AddItem("Subscription features", "Features in your plan");
  std::map<std::string, bool> features;
  {
    common::MutexLock lock(mu);
    features = state::EffectiveFeatures(cfg, user);
  }
  // std::map orders the features by name, so the sub-items appear alphabetically by internal name.
  // Each item's check mark starts at the effective value, and menuFeat keeps the item under that
  // name.
  for (const auto& [name, on] : features) {
    toolkit::Item* item = built.mSubscriptionMenu->AddCheckSubItem(featureLabel(name), "", on);
    built.menuFeat[name] = item;
    watchFeature(name, item);
  }
}

// One task per item, in tasks: the handler runs once for each click that Next yields, and the task
// ends when Next returns false.
void Controller::watch(toolkit::Item* item, std::function<void()> handler) {
  tasks.Go([item, handler = std::move(handler)](std::stop_token stop) {
    while (item->clicks().Next(stop)) handler();
  });
}

// The check marks follow with the refresh's draw.
void Controller::watchToggle(toolkit::Item* item) {
  watch(item, [this] {
    {
      common::MutexLock lock(mu);
      // Flips the stored value rather than reading the check box, so the next draw sets the mark
      // from user.Enabled.
      user.Enabled = !user.Enabled;
      saveUserLocked();
    }
    refreshAll();
  });
}

void Controller::watchFeature(const std::string& name, toolkit::Item* item) {
  watch(item, [this, name] {
    {
      common::MutexLock lock(mu);
      // The override is set to the opposite of the effective value, not of any stored override. If
      // the plan turns a feature on, one click stores false, and the next click sees it off and
      // stores true.
      user.FeatureOverrides[name] = !state::FeatureOn(state::EffectiveFeatures(cfg, user), name);
      saveUserLocked();
    }
    refreshAll();
  });
}

void Controller::startTempDisable(Duration d) {
  {
    common::MutexLock lock(mu);
    // The start time is read inside the lock, together with the change it dates.
    user.TempDisable.Start(d, now());
    saveUserLocked();
  }
  refreshAll();
}

void Controller::clearTempDisable() {
  {
    common::MutexLock lock(mu);
    user.TempDisable.Clear();
    saveUserLocked();
  }
  refreshAll();
}

// Saves happen under mu so that two never interleave; the in-memory state
// stays authoritative when a save fails and the next save tries again.
void Controller::saveUserLocked() { (void)state::SaveUser(paths.state_file, user); }

void Controller::startRefreshTimer() {
  // A zero or negative reload_interval_sec falls back to 30 seconds. The loop refreshes after each
  // sleep and ends when SleepFor returns false.
  const Duration period = seconds(cfg.tray.reload_interval_sec > 0 ? cfg.tray.reload_interval_sec : 30);
  tasks.Go([this, period](std::stop_token stop) {
    while (common::SleepFor(stop, period)) refreshAll();
  });
}

}  // namespace vntl::tray
