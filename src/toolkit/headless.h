#ifndef VNTL_TOOLKIT_HEADLESS_H_
#define VNTL_TOOLKIT_HEADLESS_H_

#include <atomic>
#include <functional>
#include <string_view>

#include "common/error.h"
#include "common/unique_fd.h"
#include "toolkit/toolkit.h"

namespace vntl::toolkit {

// HeadlessToolkit is the toolkit of machines without a desktop and the
// tests' double: the status item lives only in menu(), which the control
// channel shows and clicks. Quit may be called from any thread, before,
// during or after Run.
class HeadlessToolkit : public Toolkit {
 public:
  HeadlessToolkit();
  ~HeadlessToolkit() override;

  // The Toolkit contract. The loop waits for Quit or for SIGINT/SIGTERM
  // (read from a signalfd, see termination_signals.h; Run blocks both on
  // the calling thread, so threads started from onReady inherit the mask).
  // A signal that arrives after the loop has ended stays pending. Run may be
  // called once; a second call fails with "headless toolkit: run twice".
  // A failure to set up the loop is returned before onReady runs.
  Result<void> Run(std::function<void()> onReady, std::function<void()> onExit) override;
  void Quit() override;
  std::string_view Name() const override { return "headless"; }

 private:
  // Blocks the termination signals on this thread and opens a signalfd
  // for them.
  static Result<common::UniqueFd> openSignals();
  // Blocks until Quit or a termination signal read from `signals`.
  Result<void> waitForQuit(int signals);

  common::UniqueFd wake_;  // eventfd written by the first Quit
  std::atomic<bool> quit_{false};
  std::atomic<bool> ran_{false};
};

}  // namespace vntl::toolkit

#endif  // VNTL_TOOLKIT_HEADLESS_H_
