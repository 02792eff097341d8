// What the status item shows is composed from one snapshot of the members
// (status_menu.h) and drawn by the one writer; this only draws, it never
// changes a decision.
#include "tray/controller.h"

namespace vntl::tray {

// The composition is pure and cheap, so it runs under mu, where the
// snapshot is taken; the toolkit is told outside it. drawMu keeps two
// draws from crossing, so a draw of an older state never lands after a
// newer one.
void Controller::presentStatus() {
  common::MutexLock order(drawMu);
  StatusItemView view;
  MenuItems drawn;
  {
    common::MutexLock lock(mu);
    if (exiting) return;
    view = ComposeStatusItem(cfg.presentation, statusSnapshotLocked(), now());
    shown = view.status;
    drawn = items;
  }
  statusItem.Draw(view, drawn);
}

StatusSnapshot Controller::statusSnapshotLocked() {
  StatusSnapshot s;
  s.user = user;
  s.network = networkWatch.status();
  s.flashing = networkWatch.flashing();
  s.flashLit = networkWatch.flashLit();
  s.features = lastFeatures;
  StatusFacts& f = s.facts;
  if (runtime) f.mode = runtime->Mode;
  f.paused = paused;
  f.turbo = lastTurboActive;
  f.escapeActive = escapeActive;
  f.serverProblem = lastServerProblem;
  f.server = serverWatch.health();
  f.upstreamsUnreachable = upstreamWatch.handedBack();
  f.socketTaken = listenTaken;
  f.systemDNSError = systemDNSError;
  f.systemDNSNotPermitted = systemDNSNotPermitted;
  return s;
}

}  // namespace vntl::tray
