#ifndef VNTL_COMMON_TASK_GROUP_H_
#define VNTL_COMMON_TASK_GROUP_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "common/time.h"

namespace vntl::common {

// TaskGroup owns the background threads of one object. Go starts a task;
// Close stops the group's token and joins every task, including tasks
// started by running tasks meanwhile, and from then on Go starts nothing.
// Finished tasks are joined and forgotten as new ones start, so a
// long-lived group does not pile up threads. Any thread may call Go; Close
// must not be called from one of the group's own tasks.
class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup() { Close(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Runs fn(token) on a thread of its own, the token being stopped by
  // Close. Returns false, and runs nothing, once Close has begun or when
  // no thread can be started.
  bool Go(std::function<void(std::stop_token)> fn) EXCLUDES(mu_);

  // Stops the token and waits for every task to end.
  void Close() EXCLUDES(mu_);

  // Stops the token and refuses new tasks, without waiting for the running
  // ones; Close (or the destructor) joins them later. For an owner that
  // must be done at once while its tasks may still be waiting on the
  // network.
  void Stop() EXCLUDES(mu_);

  std::stop_token token() const { return stop_.get_token(); }
  bool closing() const { return stop_.stop_requested(); }

 private:
  struct Task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  void reapLocked() REQUIRES(mu_);

  std::stop_source stop_;
  Mutex mu_;
  bool closed_ GUARDED_BY(mu_) = false;
  std::list<Task> tasks_ GUARDED_BY(mu_);
};

// SleepFor waits for d or until stop is requested; true when the whole
// time passed.
bool SleepFor(std::stop_token stop, Duration d);

// SleepUntil waits until the steady-clock time t or until stop is
// requested; true when t was reached.
bool SleepUntil(std::stop_token stop, std::chrono::steady_clock::time_point t);

}  // namespace vntl::common

#endif  // VNTL_COMMON_TASK_GROUP_H_
