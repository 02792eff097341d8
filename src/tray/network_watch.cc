#include "tray/network_watch.h"

namespace vntl::tray {

BeatActions NetworkWatch::Observe(const Heartbeat& beat) {
  const network::Status previous = status_;
  const network::Status& s = beat.status;
  const bool changed = s.Kind != previous.Kind || s.EscapeActive != previous.EscapeActive || beat.escapeChanged;
  status_ = s;
  BeatActions a;
  if (s.Alerting()) {
    // Opened once per incident: an alert that changes kind on the way
    // (no route, then a portal) does not open a second page.
    a.openHelp = changed && beat.autoOpenHelp && s.NoInternet() && !helpOpened_;
    if (a.openHelp) helpOpened_ = true;
    a.startFlash = !flashing_;
    flashing_ = true;
    a.follow = beat.escapeChanged ? BeatActions::kDecide : BeatActions::kDraw;
    return a;
  }
  flashing_ = false;
  flashLit_ = false;
  // A recovery on the network the machine was on before the alert (a
  // glitch, a click burst, a local hiccup) keeps the warm cache; one that
  // cannot be told apart counts as a change.
  const bool otherNetwork = !beat.identity.Known() || !healthy_.Known() || beat.identity != healthy_;
  healthy_ = beat.identity;
  const bool recovered = changed && previous.Alerting();
  if (recovered) {
    helpOpened_ = false;
    a.networkChanged = otherNetwork;
  }
  // An escape that ended changes the server and the render mode: that
  // takes a decision. Otherwise the timer's refreshes decide, and a
  // heartbeat only asks what it may have changed.
  if (beat.escapeChanged) {
    a.follow = BeatActions::kDecide;
  } else {
    a.follow = recovered ? BeatActions::kResync : BeatActions::kRecheck;
  }
  return a;
}

const network::Status& NetworkWatch::ApplyEscape(const network::EscapeOutcome& outcome) {
  // The stored status already holds the escape as it was; folding the new
  // outcome over that would keep an ended escape shown as active.
  network::Status base = status_;
  base.EscapeActive = false;
  base.DHCPServers.clear();
  base.EscapeError.clear();
  status_ = network::ApplyEscapeToStatus(base, outcome.state, outcome.error);
  return status_;
}

bool NetworkWatch::FlashTick() {
  if (!flashing_ || !status_.Alerting()) return false;
  flashLit_ = !flashLit_;
  return true;
}

}  // namespace vntl::tray
