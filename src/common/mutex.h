#ifndef VNTL_COMMON_MUTEX_H_
#define VNTL_COMMON_MUTEX_H_

#include <mutex>

#include "common/thread_annotations.h"

namespace vntl::common {

// Mutex is std::mutex as a capability that clang's thread-safety analysis
// understands, so GUARDED_BY, REQUIRES and EXCLUDES on the members it
// guards are checked by the clang build. It is BasicLockable: a
// std::condition_variable_any may wait on it directly while a MutexLock
// holds it (the wait releases and retakes it inside).
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }

  // Tells the analysis that the caller holds the lock where it cannot see
  // it (a callback run under the lock); checks nothing at run time.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  std::mutex mu_;
};

// MutexLock holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

}  // namespace vntl::common

#endif  // VNTL_COMMON_MUTEX_H_
