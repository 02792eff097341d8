#ifndef VNTL_TRAY_NETWORK_WATCH_H_
#define VNTL_TRAY_NETWORK_WATCH_H_

#include "network/escape.h"
#include "network/identity.h"
#include "network/status.h"

// What the network monitor's heartbeats mean for the agent: the alert and
// its flashing icon, the help page opened once per incident, and the
// recovery, which tells whether the machine came back on another network.
// NetworkWatch decides all of it from the verdicts it is given, with no
// side effect; the controller runs the monitor and the escape, and applies
// what a beat asks for (network_alerts.cc).
namespace vntl::tray {

// One heartbeat, as the controller hands it over.
struct Heartbeat {
  // The monitor's verdict with the escape's outcome folded in.
  network::Status status = {};
  // The escape switched on or off on this beat.
  bool escapeChanged = false;
  // The network the machine is on, read with a healthy verdict; unknown
  // otherwise.
  network::NetworkIdentity identity = {};
  // An alert that leaves the machine offline opens the help page by itself
  // (the brand allows it and the local server failed to start).
  bool autoOpenHelp = false;
};

// What the controller does after one heartbeat, in this order: write the
// help page, open it when asked, start the flasher when asked, tell the
// cache of a new network when asked, then follow up.
struct BeatActions {
  enum Follow {
    kDraw,     // an alert: redraw the flash, the network entries and the tooltip
    kRecheck,  // healthy: look at the server's address afresh and redraw
    kResync,   // the network came back: as kRecheck, and the system's DNS is
               // brought in line
    kDecide,   // the escape changed the server and the render mode: a refresh
  };
  Follow follow = kRecheck;
  bool openHelp = false;    // the first such alert of this incident
  bool startFlash = false;  // the alert begins and no flasher runs
  // The network came back as another one (or one that cannot be told
  // apart): the cache's answers belong to the old one.
  bool networkChanged = false;

  friend bool operator==(const BeatActions&, const BeatActions&) = default;
};

// A plain value; the controller guards it with its lock.
class NetworkWatch {
 public:
  // Takes the beat's verdict as the stored status and decides what follows.
  BeatActions Observe(const Heartbeat& beat);
  // Folds a manual escape's outcome over the stored status; an escape that
  // ended no longer shows. Returns the new status.
  const network::Status& ApplyEscape(const network::EscapeOutcome& outcome);
  // One phase of the flasher: turns the phase and returns true while the
  // alert lasts; false tells the flasher to end.
  bool FlashTick();

  // The latest verdict.
  const network::Status& status() const { return status_; }
  // The flasher runs, and its phase shows the warning.
  bool flashing() const { return flashing_; }
  bool flashLit() const { return flashLit_; }

 private:
  network::Status status_;
  // The network as read on the last healthy heartbeat.
  network::NetworkIdentity healthy_;
  bool helpOpened_ = false;  // in this incident
  bool flashing_ = false;
  bool flashLit_ = false;
};

}  // namespace vntl::tray

#endif  // VNTL_TRAY_NETWORK_WATCH_H_
