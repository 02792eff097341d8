#ifndef VNTL_PRIVHELPER_SERVICE_CACHE_H_
#define VNTL_PRIVHELPER_SERVICE_CACHE_H_

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "common/time.h"

namespace vntl::privhelper {

// ServiceListCache keeps the list of network service names for five
// minutes, so a process that checks several names lists them once. A
// failed listing is never stored. Any thread may call Get.
class ServiceListCache {
 public:
  static constexpr Duration kMaxAge = std::chrono::seconds(300);

  using Lister = std::function<Result<std::vector<std::string>>()>;

  explicit ServiceListCache(Clock clock = SystemClock()) : clock_(std::move(clock)) {}

  // A copy of the stored list while it is younger than kMaxAge; otherwise
  // the result of `list`, stored when it succeeds. The lock is held while
  // `list` runs, so concurrent callers list only once.
  Result<std::vector<std::string>> Get(const Lister& list) EXCLUDES(mu_);

 private:
  const Clock clock_;
  common::Mutex mu_;
  bool filled_ GUARDED_BY(mu_) = false;
  Time filledAt_ GUARDED_BY(mu_);
  std::vector<std::string> names_ GUARDED_BY(mu_);
};

}  // namespace vntl::privhelper

#endif  // VNTL_PRIVHELPER_SERVICE_CACHE_H_
