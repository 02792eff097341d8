#ifndef VNTL_TOOLKIT_HEADLESS_H_
#define VNTL_TOOLKIT_HEADLESS_H_

#include <atomic>
#include <functional>
#include <string_view>

#include "common/error.h"
#include "common/unique_fd.h"
#include "toolkit/toolkit.h"

namespace vntl::toolkit {

// BlockTerminationSignals blocks SIGINT and SIGTERM on the calling thread.
// A program whose loop is the headless one calls it first thing in main,
// before any thread exists: threads inherit the mask, so a termination
// signal stays pending for the process until the loop takes it, whichever
// thread the kernel would have picked. Without it a signal may land on a
// thread that does not block it and end the process before onExit runs.
// The signals stay blocked for the rest of the process's life. Errors come
// from pthread_sigmask.
Result<void> BlockTerminationSignals();

// HeadlessToolkit is the toolkit of machines without a desktop and the
// tests' double: the status item lives only in menu(), which the control
// channel shows and clicks. Quit may be called from any thread, before,
// during or after Run.
class HeadlessToolkit : public Toolkit {
 public:
  HeadlessToolkit();
  ~HeadlessToolkit() override;

  // The Toolkit contract. The loop waits for Quit or for SIGINT/SIGTERM
  // (taken with a signalfd; Run blocks both on the calling thread, so
  // threads started from onReady inherit the mask). A signal that arrives
  // after the loop has ended stays pending and is ignored. Run may be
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
