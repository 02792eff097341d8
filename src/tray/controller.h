#ifndef VNTL_TRAY_CONTROLLER_H_
#define VNTL_TRAY_CONTROLLER_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brand/config.h"
#include "common/error.h"
#include "common/mutex.h"
#include "common/task_group.h"
#include "common/thread_annotations.h"
#include "common/time.h"
#include "dnscache/manager.h"
#include "dnsrun/runner.h"
#include "network/escape.h"
#include "network/status.h"
#include "platformset/platform_set.h"
#include "state/user_state.h"
#include "toolkit/menu.h"
#include "toolkit/toolkit.h"
#include "tray/health.h"
#include "tray/health_probe.h"
#include "tray/network_watch.h"
#include "tray/status_line.h"
#include "tray/status_menu.h"
#include "version/update.h"

// The status-bar controller: it owns the user's choices, the DNS server
// supervisor, the cache manager and the portal escape, builds the menu, and
// brings the server, the cache and the system DNS settings in line with the
// user's choices on every click, timer tick and heartbeat.
namespace vntl::tray {

// What the controller takes from its owner besides the configuration, the
// platform set and the toolkit. Every member has a working default.
struct Options {
  // The clock of every decision; the system clock when empty.
  Clock now = {};
  // Passed to the cache manager.
  dnscache::ManagerOptions cache = {};
  // Passed to the update check; checkForUpdates off skips it entirely.
  version::CheckOptions update = {};
  bool checkForUpdates = true;
  // Why the DNS server cannot listen where the brand says, checked on every
  // refresh that wants it running; on Linux the port-53 capability check
  // when empty, nothing elsewhere.
  std::function<std::optional<std::string>()> serverProblem = {};
  // The running executable, for the icons inside an app bundle;
  // brand::ExecutablePath() when empty.
  std::string executable;
  // The watch's probes; a missing one is the real probe (RealHealthProbes).
  HealthProbes health = {};
  // How often the watch asks the local server; 0 or less starts no watch
  // (tests then call runHealthCheck themselves). The upstreams are asked
  // once per network heartbeat interval.
  Duration watchPeriod = std::chrono::seconds(1);
  // Whether this user may have the system's DNS changed, which names why a
  // change failed; MayChangeSystemDNS when empty.
  std::function<bool()> mayChangeSystemDNS = {};
};

// Controller is the agent's control centre, one per process.
//
// Threads: onReady runs on a thread the toolkit starts; the controller
// then starts one click task per menu entry, the refresh timer, the watch
// of the local server, the heartbeat, the flasher and the update check,
// all in its task group. onExit asks them to end without waiting (one may
// be waiting on the network; what it waits for is abandoned, see
// common/abandonable.h) and the destructor joins them. Every public method
// may be called from any thread.
//
// Locks: `mu` guards every member below it and is always taken first; the
// runner's, the cache manager's and the escape's locks are taken after it
// and never call back here. `mu` is held while the first half of a refresh
// renders and writes the server configuration and drives the runner and
// the cache manager (their order must not interleave between refreshes),
// and while the watch restarts the server; it is never held while a system
// command runs, a probe waits, a dialog waits, the help page is written or
// the toolkit is told what to show. `syncMu` orders the system DNS steps
// (the cache flush and the privileged helper's runs), `drawMu` the draws of
// the status item; each is taken without `mu`, never with the other, and
// `mu` may be taken while it is held.
class Controller {
 public:
  Controller(const brand::Config& cfg, brand::PathSet paths, platformset::PlatformSet platform,
             toolkit::Toolkit& toolkit, Options options = {});
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // The toolkit's callbacks.
  void onReady() EXCLUDES(mu);
  void onExit() EXCLUDES(mu);

  // The one place where decisions are taken and applied (see refresh.cc).
  void refreshAll() EXCLUDES(mu);
  // Brings every active network service's DNS servers in line with the
  // decision that stands, after any such step under way.
  void syncSystemLocalDNS() EXCLUDES(mu, syncMu);
  // The escape's forwarders while it had any at the last decision, else
  // the brand's remote hosts.
  std::vector<std::string> primaryLookupServers() const EXCLUDES(mu);

  // One heartbeat: monitor check, escape, help page, alert or recovery.
  // A stop request abandons a check that waits on the network.
  void runNetworkCheck(std::stop_token stop = {}) EXCLUDES(mu);
  // One beat of the watch: asks the local server and, when due, the
  // upstreams; restarts the server or hands the system's DNS to the
  // network and back as they answer (see health.h).
  void runHealthCheck(std::stop_token stop = {}) EXCLUDES(mu);
  // The menu's escape by hand.
  void activatePortalEscape() EXCLUDES(mu);
  void restorePortalEscape() EXCLUDES(mu);
  // The two openers of the network entries.
  void openHelpPage() EXCLUDES(mu);
  void openNetworkHelpAndWiFi() EXCLUDES(mu);
  void openWiFiPicker();

  // The uninstall entry's handler.
  void runUninstall();

  // The update check's positive answer: the message goes to standard error
  // and the About entry is retitled "About — update available", now or,
  // when the answer comes before the menu exists, as the menu is built.
  void noteUpdate(const version::UpdateInfo& info) EXCLUDES(mu);
  // The About entry's handler on Linux, where no panel shows an entry's
  // tooltip: the about text, the version and any update, in an alert.
  void showAbout() EXCLUDES(mu);

  // Read-only views for tests and benchmarks.
  state::UserState User() const EXCLUDES(mu);
  state::Runtime RuntimeState() const EXCLUDES(mu);
  network::Status Network() const EXCLUDES(mu);
  std::optional<Error> DNSStartErr() const EXCLUDES(mu);
  std::optional<Error> DravikfileErr() const EXCLUDES(mu);
  bool NetworkFlash() const EXCLUDES(mu);
  // The status as drawn last: the text after "Status: " and the icon.
  StatusView StatusShown() const EXCLUDES(mu);
  // System DNS steps waiting for the one under way to end.
  int SyncsWaiting() const { return syncsWaiting.load(); }
  dnsrun::Runner& Runner() { return dnsRunner; }
  dnscache::Manager* Cache() EXCLUDES(mu);

 private:
  // What the system DNS step does under one decision.
  struct SystemDNSPlan {
    enum Step {
      kLeave,          // nothing to change
      kHandToNetwork,  // the local server off every list, DHCP everywhere
      kRemoveLocal,    // the local server off every list
      kLocalFirst,     // the local server first, then the primaries
      kPrimaryFirst,   // the primaries first, no local server
    };
    Step step = kLeave;
    std::string local;  // the local server's address, "" when none
    std::vector<std::string> primaries;
  };

  Time now() const { return clock(); }

  // refresh.cc
  // Takes the decision and leaves it in the members; false once exiting.
  bool decide() EXCLUDES(mu);
  void decideLocked(Time now) REQUIRES(mu);
  // Asks again whether the server can listen and whether another program
  // holds its address.
  void checkListenAddressLocked() REQUIRES(mu);
  // The local server is taken off the system's lists: it or its upstreams
  // failed the watch, or another program holds its socket.
  bool handBackLocked() const REQUIRES(mu);
  // The cheap part of a refresh a healthy heartbeat needs (see refresh.cc);
  // with resync the system's DNS is brought in line in any case.
  void recheck(bool resync) EXCLUDES(mu);
  // What the status item is drawn from, from the members.
  StatusSnapshot statusSnapshotLocked() REQUIRES(mu);
  SystemDNSPlan systemDNSPlanLocked() const REQUIRES(mu);
  // Runs the system DNS step for the decision that stands, after any
  // other one under way, and records the outcome.
  void syncInOrder() EXCLUDES(mu, syncMu);
  Result<void> applySystemDNS(const SystemDNSPlan& plan) EXCLUDES(mu);
  // Records the outcome of a system DNS step; redraws when it changes
  // what the status says.
  void noteSystemDNS(const Result<void>& synced) EXCLUDES(mu);
  void writeDravikfileLocked(state::Mode mode, const std::map<std::string, bool>& features,
                             const std::vector<std::string>& forwarders) REQUIRES(mu);
  void feedCacheLocked(state::Mode mode, bool restart, bool becameActive, bool turbo,
                       const std::map<std::string, bool>& features, const std::vector<std::string>& forwarders)
      REQUIRES(mu);
  // The escape, taken under mu; its own lock guards what it holds.
  std::shared_ptr<network::Escape> currentEscape() const EXCLUDES(mu);

  // menu.cc
  void buildMenu() EXCLUDES(mu);
  void setupTempDisableMenu(MenuItems& items);
  void setupNetworkMenu(MenuItems& items);
  void setupSubscriptionMenu(MenuItems& items) EXCLUDES(mu);
  // Starts the task that handles `item`'s clicks with `handler`.
  void watch(toolkit::Item* item, std::function<void()> handler);
  void watchToggle(toolkit::Item* item) EXCLUDES(mu);
  void watchFeature(const std::string& name, toolkit::Item* item) EXCLUDES(mu);
  void startTempDisable(Duration d) EXCLUDES(mu);
  void clearTempDisable() EXCLUDES(mu);
  void saveUserLocked() REQUIRES(mu);
  void capStoredPauseLocked(Time now) REQUIRES(mu);
  void startRefreshTimer();

  // presentation.cc
  // Draws the status item as the members stand now; draws never overlap,
  // so the last one drawn is the newest.
  void presentStatus() EXCLUDES(mu, drawMu);

  // health_watch.cc
  void startHealthWatch();
  // Asks the upstreams (and, when none answers, the network's resolvers)
  // and applies the verdict; true when the local server's lookups are
  // what fails (handed back, or already so).
  bool checkUpstreams(std::stop_token stop) EXCLUDES(mu);
  // Whether a failed probe of the network monitor is the local path's
  // fault rather than the network's: the system asks the local server and
  // the server, or its upstreams, do not answer.
  bool localPathAtFault(std::stop_token stop) EXCLUDES(mu);
  bool upstreamCheckDueLocked() REQUIRES(mu);

  // network_alerts.cc
  void startNetworkMonitor();
  // Does what one heartbeat's decision (network_watch.h) asks for.
  void applyBeat(const network::Status& status, const BeatActions& actions) EXCLUDES(mu);
  void flashLoop(std::stop_token stop) EXCLUDES(mu);
  void applyManualEscape(const network::EscapeOutcome& outcome) EXCLUDES(mu);
  void writeHelpPage(const network::Status& status);

  // update_check.cc
  void checkForUpdatesAsync();

  const brand::Config& cfg;
  const brand::PathSet paths;
  const platformset::PlatformSet platform;
  toolkit::Toolkit& tk;
  const Options options;
  const Clock clock;
  const std::string helpPath;
  const std::function<std::optional<std::string>()> serverProblem;
  const std::function<bool()> mayChangeSystemDNS;
  // A copy of the configuration that work abandoned on quit may keep.
  const std::shared_ptr<const brand::Config> sharedCfg;
  const HealthProbes probes;

  dnsrun::Runner dnsRunner;

  // Serializes the system DNS steps (helper runs); taken without mu, and
  // mu may be taken while it is held.
  common::Mutex syncMu ACQUIRED_BEFORE(mu);
  std::atomic<int> syncsWaiting{0};  // queued behind the step under way

  // Orders the draws of the status item; taken without mu, and mu may be
  // taken while it is held.
  common::Mutex drawMu ACQUIRED_BEFORE(mu);
  StatusItem statusItem GUARDED_BY(drawMu);

  mutable common::Mutex mu;
  state::UserState user GUARDED_BY(mu);
  // None before the first decision.
  std::optional<state::Runtime> runtime GUARDED_BY(mu);
  std::shared_ptr<network::Escape> portalEscape GUARDED_BY(mu);
  std::shared_ptr<dnscache::Manager> dnsCache GUARDED_BY(mu);
  MenuItems items GUARDED_BY(mu);
  // The heartbeat's latest verdict, the alert's flash and the network the
  // machine was last healthy on.
  NetworkWatch networkWatch GUARDED_BY(mu);
  bool shouldRunDNS GUARDED_BY(mu) = false;
  bool vntlInactive GUARDED_BY(mu) = false;
  bool lastTurboActive GUARDED_BY(mu) = false;
  // The agent has just become inactive: the next system DNS step flushes
  // the system's DNS cache first.
  bool flushPending GUARDED_BY(mu) = false;
  // The mode the server was last restarted in; none while it is stopped
  // for the escape, so the escape's end restarts it.
  std::optional<state::Mode> lastDNSMode GUARDED_BY(mu);
  std::optional<Error> dnsStartErr GUARDED_BY(mu);
  std::optional<Error> dravikfileErr GUARDED_BY(mu);
  // Set by onExit: nothing starts the server or a task again.
  bool exiting GUARDED_BY(mu) = false;
  // The update check's message, kept for an About entry built later.
  std::string updateNotice GUARDED_BY(mu);

  // What the last refresh decided and drew from, for the apply steps and
  // redraws in between.
  std::map<std::string, bool> lastFeatures GUARDED_BY(mu);
  bool paused GUARDED_BY(mu) = false;
  // The escape held the system's DNS, with these of the network's
  // resolvers (none while it was not active).
  bool escapeActive GUARDED_BY(mu) = false;
  std::vector<std::string> escapeForwarders GUARDED_BY(mu);
  std::string lastServerProblem GUARDED_BY(mu);
  // Another process held the server's listen address at the last refresh.
  bool listenTaken GUARDED_BY(mu) = false;
  // The watch (health.h): the server's process it last saw start, and when
  // the upstreams were last asked.
  ServerWatch serverWatch GUARDED_BY(mu);
  UpstreamWatch upstreamWatch GUARDED_BY(mu);
  pid_t watchedPid GUARDED_BY(mu) = 0;
  Time upstreamsAskedAt GUARDED_BY(mu);
  // The last system DNS step's failure, "" after a step that went through.
  std::string systemDNSError GUARDED_BY(mu);
  bool systemDNSNotPermitted GUARDED_BY(mu) = false;
  StatusView shown GUARDED_BY(mu);

  common::TaskGroup tasks;  // last, so it is closed before the rest goes
};

// The menu label of a feature.
std::string featureLabel(const std::string& name);

}  // namespace vntl::tray

#endif  // VNTL_TRAY_CONTROLLER_H_
