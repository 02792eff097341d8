#ifndef VNTL_TRAY_STATUS_MENU_H_
#define VNTL_TRAY_STATUS_MENU_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "brand/config.h"
#include "common/time.h"
#include "network/status.h"
#include "state/user_state.h"
#include "toolkit/menu.h"
#include "tray/status_line.h"

// What the status item shows: the icon, the title beside it, the tooltip,
// the status line and the entries the agent changes after building the
// menu. ComposeStatusItem decides all of it from one snapshot, with no
// side effect; StatusItem::Draw is the one writer that hands it to the
// toolkit. The alert flasher, the refresh cycle and the watch all draw
// through these two, so no flag says who owns the title.
namespace vntl::tray {

// The menu entries the controller changes after building them. Missing
// ones (entries turned off by brand.yaml, or before the menu exists) are
// nullptr and skipped by Draw. The entries live as long as the menu.
struct MenuItems {
  toolkit::Item* mTempDisableMenu = nullptr;
  toolkit::Item* mTempDisable15 = nullptr;
  toolkit::Item* mTempDisable1h = nullptr;
  toolkit::Item* mTempDisable4h = nullptr;
  toolkit::Item* mTempDisable24h = nullptr;
  toolkit::Item* mTempReEnable = nullptr;
  toolkit::Item* mNetworkHelp = nullptr;
  toolkit::Item* mChooseWiFi = nullptr;
  toolkit::Item* mPortalDNS = nullptr;
  toolkit::Item* mRestoreDNS = nullptr;
  toolkit::Item* mStatus = nullptr;
  toolkit::Item* mToggle = nullptr;
  toolkit::Item* mSubscriptionMenu = nullptr;
  toolkit::Item* mAbout = nullptr;
  toolkit::Item* mUninstall = nullptr;
  toolkit::Item* mQuit = nullptr;
  std::map<std::string, toolkit::Item*> menuFeat;
};

// What the status item is drawn from, copied under the controller's lock.
struct StatusSnapshot {
  StatusFacts facts;
  state::UserState user;
  network::Status network;  // the heartbeat's latest verdict
  bool flashing = false;    // the alert flasher runs
  bool flashLit = false;    // and its phase shows the warning
  // The features as the last refresh decided them (a pause turns the
  // local cache off, the escape has its own three).
  std::map<std::string, bool> features;
};

// What the status item shows.
struct StatusItemView {
  StatusView status;       // the verified status (see DescribeStatus)
  Icon icon = Icon::kIdle;
  std::string title;
  std::string tooltip;
  std::string statusLine;  // "Status: " and the status text
  bool pauseShown = true;  // "Disable VNTL"
  // "Re-Enable VNTL" shows with this title while paused; hidden otherwise,
  // with its title left as it was.
  std::optional<std::string> reEnable;
  // "Network help" shows with this title while the network alerts.
  std::optional<std::string> networkHelp;
  bool portalShown = false;   // "Use DHCP DNS to reach portal"
  bool restoreShown = false;  // "Restore DNS settings"
  std::map<std::string, bool> featureChecks;  // every feature entry's check mark
  bool enabledCheck = true;                   // "Enable DNS"

  friend bool operator==(const StatusItemView&, const StatusItemView&) = default;
};

// Decides what the status item shows. While the network alert flashes,
// the flasher's phase decides the icon, the title and the tooltip; the
// status line and the entries still follow the snapshot.
StatusItemView ComposeStatusItem(const brand::Presentation& presentation, const StatusSnapshot& s, Time now);

// The tooltip's text for a network alert.
std::string AlertText(const network::Status& s);

// The one writer of the status item. Draw sets absolute values, and the
// toolkit ignores a value that is already there; callers order their
// draws themselves. Thread-compatible: the controller draws under a lock
// of its own.
class StatusItem {
 public:
  // executable: the running program, for the icons inside an app bundle.
  StatusItem(const brand::Config& cfg, toolkit::Menu& menu, std::string executable);

  void Draw(const StatusItemView& view, const MenuItems& items);

 private:
  const brand::Config& cfg_;
  toolkit::Menu& menu_;
  const std::string executable_;
};

// The first non-empty readable icon of the candidates for `state`.
std::optional<std::string> loadTrayIcon(const brand::Config& cfg, std::string_view state,
                                        const std::string& executable);
// The bundle's Resources folder joined with name, or "".
std::string bundleResource(const std::string& executable, std::string_view name);

}  // namespace vntl::tray

#endif  // VNTL_TRAY_STATUS_MENU_H_
