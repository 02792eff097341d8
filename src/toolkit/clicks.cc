#include "toolkit/clicks.h"

namespace vntl::toolkit {

bool Clicks::Deliver() {
  {
    common::MutexLock lock(mu_);
    // A second click before the task has taken the first is busy time too.
    if (!waiting_ || pending_) return false;
    pending_ = true;
  }
  cv_.notify_all();
  return true;
}

bool Clicks::Next(std::stop_token stop) {
  common::MutexLock lock(mu_);
  waiting_ = true;
  // The wait releases mu_ and holds it again whenever it asks the predicate.
  cv_.wait(mu_, stop, [this] {
    mu_.AssertHeld();
    return pending_;
  });
  waiting_ = false;
  bool clicked = pending_;
  pending_ = false;
  return clicked;
}

bool Clicks::Waiting() const {
  common::MutexLock lock(mu_);
  return waiting_ && !pending_;
}

}  // namespace vntl::toolkit
