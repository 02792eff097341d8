// The controller's network side: it runs the heartbeat (the monitor and
// the escape), applies what the network watch (network_watch.h) decides of
// each beat, runs the alert's flasher, and opens the help page and the
// Wi-Fi settings. What the status item shows of it is composed in
// status_menu.cc. mu guards the watch; it is never held while the monitor
// runs, the help page is written, a program is started or the refresh
// cycle runs.
#include <chrono>

#include "common/abandonable.h"
#include "common/path.h"
#include "common/strings.h"
#include "common/task_group.h"
#include "common/url.h"
#include "network/help_page.h"
#include "safe/paths.h"
#include "tray/controller.h"

namespace vntl::tray {

namespace {

// One monitor check and, when the network looks healthy, which network it
// is: read together on an abandonable thread, which owns what it uses.
struct Checked {
  network::Status status;
  network::NetworkIdentity identity;
};

}  // namespace

void Controller::startNetworkMonitor() {
  if (!cfg.network_monitor.enabled || !platform.monitor) return;
  const auto period = std::chrono::seconds(cfg.network_monitor.heartbeat_interval_sec > 0
                                               ? cfg.network_monitor.heartbeat_interval_sec
                                               : 5);
  tasks.Go([this, period](std::stop_token stop) {
    auto next = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
      runNetworkCheck(stop);
      // Ticks missed while a check ran are not queued: at most one is
      // pending, and it runs at once.
      next += period;
      if (auto t = std::chrono::steady_clock::now(); next < t) next = t;
      if (!common::SleepUntil(stop, next)) return;
    }
  });
}

void Controller::runNetworkCheck(std::stop_token stop) {
  // The check waits on the network (the probe's lookups and its HTTP
  // exchange, seconds each when the resolver hangs): a quit abandons it.
  std::optional<Checked> checked = common::CallAbandonable<Checked>(
      stop, [monitor = platform.monitor, identify = platform.networkIdentity, config = sharedCfg] {
        Checked c;
        c.status = monitor->Check(*config);
        if (!c.status.Alerting() && identify) c.identity = identify();
        return c;
      });
  if (!checked) return;
  network::Status s = std::move(checked->status);
  // The probe's lookups go through the resolver the system uses, which may
  // be the local server: its silence, or its upstreams', is no Wi-Fi
  // trouble. The watch deals with it; this heartbeat has no verdict.
  if (network::IsProbeFailure(s) && localPathAtFault(stop)) return;
  std::shared_ptr<network::Escape> escape = currentEscape();
  Heartbeat beat;
  if (escape) {
    network::EscapeOutcome out = escape->HandleCheck(cfg, s);
    beat.escapeChanged = out.changed;
    s = network::ApplyEscapeToStatus(s, out.state, out.error);
  }
  beat.status = std::move(s);
  beat.identity = std::move(checked->identity);
  BeatActions actions;
  {
    common::MutexLock lock(mu);
    beat.autoOpenHelp = cfg.network_monitor.auto_open_help && shouldRunDNS &&
                        (dnsStartErr.has_value() || dravikfileErr.has_value());
    actions = networkWatch.Observe(beat);
  }
  applyBeat(beat.status, actions);
}

// Applies one heartbeat's decision; runs without mu (the help page is
// written, a program may start, the refresh cycle may run).
void Controller::applyBeat(const network::Status& status, const BeatActions& actions) {
  writeHelpPage(status);
  if (actions.openHelp) tasks.Go([this](std::stop_token) { openHelpPage(); });
  if (actions.startFlash) tasks.Go([this](std::stop_token stop) { flashLoop(stop); });
  // The network has just come back as another one: the cache hears of a
  // change of network.
  if (actions.networkChanged) {
    if (dnscache::Manager* cache = Cache()) cache->OnNetworkChange();
  }
  switch (actions.follow) {
    case BeatActions::kDraw:
      presentStatus();
      break;
    case BeatActions::kRecheck:
      recheck(/*resync=*/false);
      break;
    case BeatActions::kResync:
      recheck(/*resync=*/true);
      break;
    case BeatActions::kDecide:
      refreshAll();
      break;
  }
}

void Controller::writeHelpPage(const network::Status& status) {
  if (!helpPath.empty()) (void)network::WriteHelpPage(helpPath, status, cfg.os);
}

// The flasher only turns the phase; the status item is drawn from it as
// from everything else.
void Controller::flashLoop(std::stop_token stop) {
  const auto period = std::chrono::milliseconds(
      cfg.network_monitor.flash_interval_ms > 0 ? cfg.network_monitor.flash_interval_ms : 500);
  while (common::SleepFor(stop, period)) {
    {
      common::MutexLock lock(mu);
      if (!networkWatch.FlashTick()) return;
    }
    presentStatus();
  }
}

void Controller::openHelpPage() {
  network::Status s = Network();
  if (helpPath.empty()) return;
  writeHelpPage(s);
  // The page is only ever opened from the help folder: anything else in a
  // file URL would let a crafted path start another file's application.
  const std::string url = std::string(common::TrimSpace(network::HelpFileURL(helpPath)));
  if (url.empty() || url.starts_with("-") || !url.starts_with("file://")) return;
  auto parsed = common::ParseURL(url);
  if (!parsed) return;
  const std::string path = common::Clean(parsed->path);
  if (!safe::PathUnderRoots(path, {common::Dir(helpPath)})) return;
  if (platform.opener) (void)platform.opener->OpenFileURL(url);
}

void Controller::openNetworkHelpAndWiFi() {
  openHelpPage();
  openWiFiPicker();
}

void Controller::openWiFiPicker() {
  if (platform.opener) (void)platform.opener->OpenWiFiSettings();
}

void Controller::applyManualEscape(const network::EscapeOutcome& outcome) {
  network::Status s;
  {
    common::MutexLock lock(mu);
    s = networkWatch.ApplyEscape(outcome);
  }
  writeHelpPage(s);
  refreshAll();
}

void Controller::activatePortalEscape() {
  std::shared_ptr<network::Escape> escape = currentEscape();
  if (!escape) return;
  applyManualEscape(escape->ActivateManual(cfg));
  openHelpPage();
}

void Controller::restorePortalEscape() {
  std::shared_ptr<network::Escape> escape = currentEscape();
  if (!escape) return;
  applyManualEscape(escape->RestoreManual());
}

}  // namespace vntl::tray
