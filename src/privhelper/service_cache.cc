#include "privhelper/service_cache.h"

namespace vntl::privhelper {

Result<std::vector<std::string>> ServiceListCache::Get(const Lister& list) {
  common::MutexLock lock(mu_);
  Time now = clock_();
  if (filled_ && now.Sub(filledAt_) < kMaxAge) return names_;
  Result<std::vector<std::string>> names = list();
  if (!names) return names;
  names_ = *names;
  filledAt_ = now;
  filled_ = true;
  return names;
}

}  // namespace vntl::privhelper
