#ifndef VNTL_TOOLKIT_TOOLKIT_H_
#define VNTL_TOOLKIT_TOOLKIT_H_

#include <functional>
#include <string_view>

#include "common/error.h"
#include "toolkit/menu.h"

namespace vntl::toolkit {

// Toolkit shows the status item and runs the application's event loop.
// Each implementation (the headless one, the desktop one) shows the same
// Menu model and delivers clicks through each entry's Clicks, so the
// controller never asks which toolkit it has.
class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // The status item's state; the controller changes it from any thread.
  Menu& menu() { return menu_; }

  // Runs the event loop on the calling thread (the process's main thread)
  // until Quit or a termination signal (SIGINT, SIGTERM, taken as
  // termination_signals.h says: Run blocks them on the calling thread
  // before it starts a thread of its own). onReady runs once, on a thread
  // of its own, as soon as the status item is shown; onExit runs on the
  // calling thread once the loop has stopped. Run returns after onExit has
  // returned and the onReady thread has been joined. Errors: the status
  // item could not be shown (onReady and onExit do not run).
  virtual Result<void> Run(std::function<void()> onReady, std::function<void()> onExit) = 0;

  // Asks the loop to stop; the first request counts and later ones are
  // ignored. Any thread; returns at once.
  virtual void Quit() = 0;

  // A short name for messages: "headless" or "desktop".
  virtual std::string_view Name() const = 0;

 private:
  Menu menu_;
};

}  // namespace vntl::toolkit

#endif  // VNTL_TOOLKIT_TOOLKIT_H_
