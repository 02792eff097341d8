#ifndef VNTL_TOOLKIT_DESKTOP_DESKTOP_TOOLKIT_H_
#define VNTL_TOOLKIT_DESKTOP_DESKTOP_TOOLKIT_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "common/unique_fd.h"
#include "toolkit/toolkit.h"

namespace vntl::toolkit::desktop {

struct DesktopOptions {
  // The bus to show the item on ("unix:path=..."); empty: the session bus.
  std::string busAddress;
  // The item's Id, a name for the application that hosts may remember.
  std::string id = "dravik-agent";
  // How long to wait between tries to reach the bus again after it went
  // away.
  std::chrono::milliseconds reconnectInterval = std::chrono::seconds(5);
  // Where the toolkit says, one line each time it changes, whether a panel
  // shows the item ("status item: ..."). Written only by the Run thread.
  FILE* log = stderr;
};

// DesktopToolkit shows the Menu in the desktop's panel, the freedesktop
// way: a StatusNotifierItem on the session bus, registered with the
// StatusNotifierWatcher (again whenever the watcher comes back), with the
// menu exported as com.canonical.dbusmenu. Panels of KDE Plasma, Xfce,
// LXQt, Cinnamon, MATE, GNOME with the AppIndicator extension and the
// common Wayland bars show it.
//
// The item does not need a panel to be there: at login the agent often
// starts before the panel's watcher exists. It stays on the bus, shown by
// nobody, and registers as soon as a watcher takes the name; when the
// watcher leaves it waits for the next one. When the bus itself goes away
// the loop keeps running without it (the menu stays reachable through the
// control channel) and tries to connect again every reconnectInterval.
// Each change is one line on options.log:
//   status item: shown in the desktop panel
//   status item: no panel shows it (no StatusNotifierWatcher on the
//     session bus); its menu is on the control channel (vntlctl)
//   status item: the session bus went away (...); its menu is on the
//     control channel (vntlctl) until the bus is back
//
// Threads: the bus is served only by the thread in Run (the main thread).
// Menu changes come from any thread; the Menu's listener records what
// changed and wakes the loop through an eventfd, and the loop tells hosts
// (NewIcon, LayoutUpdated, ...) from the main thread, several changes at
// once when they come quickly. Quit may be called from any thread.
//
// Signals: while Run runs, SIGINT and SIGTERM end the loop like Quit. Run
// blocks them on its thread and the sd-event loop reads them from its
// signalfd; the program blocks them before it starts any thread, so that
// no other thread takes them (see toolkit/termination_signals.h).
class DesktopToolkit : public toolkit::Toolkit {
 public:
  explicit DesktopToolkit(DesktopOptions options = {});
  ~DesktopToolkit() override;

  // Connects, puts the item and its menu on the bus, registers it and runs
  // the loop (see Toolkit::Run). When the loop ends the item leaves the
  // bus at once, before onExit runs. Errors, with nothing run: "status
  // item: <cause>" when the bus cannot be reached at start or refuses the
  // item. Call once.
  Result<void> Run(std::function<void()> onReady, std::function<void()> onExit) override;

  void Quit() override EXCLUDES(mu_);
  std::string_view Name() const override { return "desktop"; }

  // The bus name the item holds while Run runs
  // ("org.kde.StatusNotifierItem-<pid>-<n>").
  const std::string& busName() const { return busName_; }

 private:
  class Session;  // the bus side, alive while connected
  class Loop;     // the event loop of one Run, with or without a Session

  // What changed since the loop last looked.
  struct Pending {
    bool icon = false;
    bool title = false;
    bool tooltip = false;
    std::set<int> items;    // entries whose properties changed
    std::set<int> parents;  // entries (0: top level) whose children changed
    uint64_t layoutRevision = 0;  // the Menu's revision at the last layout change
  };

  void noteChange(const toolkit::Change& change) EXCLUDES(mu_);
  Pending takePending() EXCLUDES(mu_);
  bool quitRequested() const EXCLUDES(mu_);
  void wake();

  const DesktopOptions options_;
  const std::string busName_;
  common::UniqueFd wakeFd_;  // eventfd: changes and Quit
  mutable common::Mutex mu_;
  Pending pending_ GUARDED_BY(mu_);
  bool quit_ GUARDED_BY(mu_) = false;
};

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_DESKTOP_TOOLKIT_H_
