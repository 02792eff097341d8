#ifndef VNTL_TOOLKIT_CLICKS_H_
#define VNTL_TOOLKIT_CLICKS_H_

#include <condition_variable>
#include <stop_token>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace vntl::toolkit {

// Clicks carries one menu entry's clicks to the one task that handles
// them. A click is handed over only while that task waits in Next; a click
// that arrives while the task is still busy with the previous one (or has
// not started waiting yet) is discarded. Every toolkit delivers through
// this class, so the rule holds the same everywhere. Any thread may call
// Deliver; Next belongs to the entry's click task.
class Clicks {
 public:
  // Hands a click to the waiting task and returns true; returns false,
  // dropping the click, when no task waits.
  bool Deliver() EXCLUDES(mu_);

  // Blocks until a click arrives (true) or stop is requested (false).
  bool Next(std::stop_token stop) EXCLUDES(mu_);

  // Whether a task is waiting now, so that a click would be taken.
  bool Waiting() const EXCLUDES(mu_);

 private:
  mutable common::Mutex mu_;
  std::condition_variable_any cv_;
  bool waiting_ GUARDED_BY(mu_) = false;
  bool pending_ GUARDED_BY(mu_) = false;
};

}  // namespace vntl::toolkit

#endif  // VNTL_TOOLKIT_CLICKS_H_
