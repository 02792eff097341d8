#ifndef VNTL_COMMON_ABANDONABLE_H_
#define VNTL_COMMON_ABANDONABLE_H_

#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace vntl::common {

// CallAbandonable runs work on a thread of its own and returns its result,
// or nullopt as soon as `stop` is requested, whichever comes first. It is
// for waits that nothing can cut short from outside (getaddrinfo, a whole
// network check with its commands, lookups and HTTP exchange): a quitting
// agent stops waiting for them instead of joining a thread stuck in one.
//
// An abandoned call runs to its end on its own thread and its result is
// dropped there, so work must own everything it touches: copies and shared
// pointers, never a reference to the caller's objects. When the stop was
// requested before the call, work does not run at all; when no thread can
// be started, work runs on the calling thread. Safe from any thread.
template <typename T>
std::optional<T> CallAbandonable(std::stop_token stop, std::function<T()> work) {
  if (stop.stop_requested()) return std::nullopt;
  struct Slot {
    Mutex mu;
    std::condition_variable_any done;
    std::optional<T> result GUARDED_BY(mu);
  };
  auto slot = std::make_shared<Slot>();
  // Shared, so that the work is still here to run inline when the thread
  // cannot be started.
  auto fn = std::make_shared<std::function<T()>>(std::move(work));
  try {
    std::thread([slot, fn] {
      T r = (*fn)();
      MutexLock lock(slot->mu);
      slot->result = std::move(r);
      slot->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return (*fn)();
  }
  MutexLock lock(slot->mu);
  slot->done.wait(slot->mu, stop, [&slot] {
    slot->mu.AssertHeld();
    return slot->result.has_value();
  });
  if (!slot->result) return std::nullopt;
  return std::move(*slot->result);
}

}  // namespace vntl::common

#endif  // VNTL_COMMON_ABANDONABLE_H_
