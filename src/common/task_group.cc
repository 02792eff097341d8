#include "common/task_group.h"

#include <condition_variable>
#include <system_error>

namespace vntl::common {

void TaskGroup::reapLocked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done->load()) {
      it->thread.join();  // the task has returned; only the thread's exit is left
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TaskGroup::Go(std::function<void(std::stop_token)> fn) {
  MutexLock lock(mu_);
  if (closed_) return false;
  reapLocked();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    tasks_.push_back(Task{done, std::jthread([fn = std::move(fn), done, token = stop_.get_token()] {
                            fn(token);
                            done->store(true);
                          })});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TaskGroup::Close() {
  stop_.request_stop();
  for (;;) {
    std::list<Task> batch;
    {
      MutexLock lock(mu_);
      closed_ = true;
      batch.swap(tasks_);
    }
    if (batch.empty()) return;
    // Joined without the lock: a task may still be starting another one.
    for (Task& t : batch) t.thread.join();
  }
}

void TaskGroup::Stop() {
  stop_.request_stop();
  MutexLock lock(mu_);
  closed_ = true;
}

bool SleepUntil(std::stop_token stop, std::chrono::steady_clock::time_point t) {
  Mutex mu;
  std::condition_variable_any cv;
  MutexLock lock(mu);
  cv.wait_until(mu, stop, t, [] { return false; });
  return !stop.stop_requested();
}

bool SleepFor(std::stop_token stop, Duration d) {
  return SleepUntil(stop, std::chrono::steady_clock::now() + d);
}

}  // namespace vntl::common
