// The controller's network side: the heartbeat, the flashing alert's
// phase, the help page and Wi-Fi openers and the portal escape by hand.
// What the status item shows of it is composed in status_menu.cc. mu
// guards the stored status and the flags; it is never held while the
// monitor runs, the help page is written, a program is started or the
// refresh cycle runs.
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
  bool escapeChanged = false;
  if (escape) {
    network::EscapeOutcome out = escape->HandleCheck(cfg, s);
    escapeChanged = out.changed;
    s = network::ApplyEscapeToStatus(s, out.state, out.error);
  }
  network::Status previous;
  bool changed;
  {
    common::MutexLock lock(mu);
    previous = network;
    changed = s.Kind != previous.Kind || s.EscapeActive != previous.EscapeActive || escapeChanged;
    network = s;
  }
  writeHelpPage(s);
  if (s.Alerting()) {
    if (changed && shouldAutoOpenHelp(s)) openHelpOnFirstAlert();
    startNetworkFlash();
    // The flash, the network entries and the tooltip follow the alert;
    // an escape that changed takes a decision, which draws them too.
    if (escapeChanged) {
      refreshAll();
    } else {
      presentStatus();
    }
    return;
  }
  stopNetworkFlash();
  bool networkChanged = false;
  {
    common::MutexLock lock(mu);
    // A recovery on the network the machine was on before the alert (a
    // glitch, a click burst, a local hiccup) keeps the warm cache; one that
    // cannot be told apart counts as a change.
    networkChanged = !checked->identity.Known() || !healthyNetwork.Known() || checked->identity != healthyNetwork;
    healthyNetwork = checked->identity;
  }
  // The network has just come back: the cache hears of a change of
  // network, and the system's DNS is brought in line once.
  const bool recovered = changed && previous.Alerting();
  if (recovered) {
    {
      common::MutexLock lock(mu);
      helpOpenedForIncident = false;
    }
    if (dnscache::Manager* cache = Cache(); cache && networkChanged) cache->OnNetworkChange();
  }
  // An escape that ended changes the server and the render mode: that
  // takes a decision. Otherwise the timer's refreshes decide, and this
  // heartbeat only asks what it may have changed.
  if (escapeChanged) {
    refreshAll();
  } else {
    recheck(recovered);
  }
}

void Controller::writeHelpPage(const network::Status& status) {
  if (!helpPath.empty()) (void)network::WriteHelpPage(helpPath, status, cfg.os);
}

bool Controller::shouldAutoOpenHelp(const network::Status& s) {
  if (!cfg.network_monitor.auto_open_help || !s.NoInternet()) return false;
  common::MutexLock lock(mu);
  return shouldRunDNS && (dnsStartErr.has_value() || dravikfileErr.has_value());
}

void Controller::openHelpOnFirstAlert() {
  {
    common::MutexLock lock(mu);
    if (helpOpenedForIncident) return;
    helpOpenedForIncident = true;
  }
  tasks.Go([this](std::stop_token) { openHelpPage(); });
}

void Controller::startNetworkFlash() {
  {
    common::MutexLock lock(mu);
    if (networkFlash) return;
    networkFlash = true;
  }
  tasks.Go([this](std::stop_token stop) { flashLoop(stop); });
}

// The flasher only turns the phase; the status item is drawn from it as
// from everything else.
void Controller::flashLoop(std::stop_token stop) {
  const auto period = std::chrono::milliseconds(
      cfg.network_monitor.flash_interval_ms > 0 ? cfg.network_monitor.flash_interval_ms : 500);
  while (common::SleepFor(stop, period)) {
    {
      common::MutexLock lock(mu);
      if (!networkFlash || !network.Alerting()) return;
      networkFlashOn = !networkFlashOn;
    }
    presentStatus();
  }
}

// The heartbeat that stops the flash draws the status item afterwards.
void Controller::stopNetworkFlash() {
  common::MutexLock lock(mu);
  networkFlash = false;
  networkFlashOn = false;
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
    // The stored status already holds the escape as it was; folding the
    // new outcome over that would keep an ended escape shown as active.
    network::Status base = network;
    base.EscapeActive = false;
    base.DHCPServers.clear();
    base.EscapeError.clear();
    network = network::ApplyEscapeToStatus(base, outcome.state, outcome.error);
    s = network;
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
