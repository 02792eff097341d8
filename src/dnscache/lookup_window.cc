#include "dnscache/lookup_window.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace vntl::dnscache {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
// The most threads one window starts for an upstream that only answers by
// blocking (plain DNS during a captive-portal escape): a window that wide
// on the kept TLS connections costs no thread at all.
constexpr size_t kMaxLookupThreads = 256;

// Inside a call of ExchangeAsync on this thread. An answer that comes back
// before that call returns (a lookup that fails at once) must not start
// the next lookup from there, or a batch of such failures would nest one
// call inside the other; the calling thread starts it instead.
thread_local int startingLookups = 0;

// The state shared by the calling thread and the answers coming back.
class LookupBatch {
 public:
  LookupBatch(const Upstream& up, const std::vector<Question>& questions, size_t limit, const std::function<bool()>& stop)
      : up_(up), questions_(questions), limit_(limit), stop_(stop) {}

  // Claims the next question while fewer than the limit wait; kNone when
  // none is to be started now.
  size_t claim() EXCLUDES(mu_) {
    common::MutexLock lock(mu_);
    return claimLocked();
  }

  void start(size_t i) {
    ++startingLookups;
    up_.ExchangeAsync(questions_[i].name, questions_[i].qtype,
                      [this, i](Result<dnsmsg::Message> r) { answered(i, std::move(r)); });
    --startingLookups;
  }

  // Records an outcome; from a connection thread, also starts the next
  // lookup at once so the window stays full while the caller is busy.
  void answered(size_t i, Result<dnsmsg::Message> r) EXCLUDES(mu_) {
    size_t next = kNone;
    {
      common::MutexLock lock(mu_);
      ready_.emplace_back(i, std::move(r));
      --waiting_;
      if (startingLookups == 0) next = claimLocked();
      // Read by the caller only under mu_; the last notify must come
      // before the caller can see the window finished and return.
      if (ready_.size() == wakeAt_ || drainedLocked()) cv_.notify_one();
    }
    if (next != kNone) start(next);
  }

  // Waits for outcomes: a batch of wakeAt_ of them, or fewer once no more
  // will come. Empty once every lookup started has been handled and no
  // further one will start.
  //
  // The caller also refills the window for lookups whose answer came back
  // inside the call that started them; it cannot wait for that forever:
  // it leaves the window full or every question claimed, and a full
  // window of limit_ >= wakeAt_ lookups cannot empty without wakeAt_
  // outcomes.
  std::vector<std::pair<size_t, Result<dnsmsg::Message>>> take() EXCLUDES(mu_) {
    common::MutexLock lock(mu_);
    cv_.wait(mu_, [this] {
      mu_.AssertHeld();
      return ready_.size() >= wakeAt_ || drainedLocked();
    });
    return std::exchange(ready_, {});
  }

 private:
  size_t claimLocked() REQUIRES(mu_) {
    if (next_ >= questions_.size() || waiting_ >= limit_ || stop_()) return kNone;
    ++waiting_;
    return next_++;
  }
  // No lookup waits and none will start.
  bool drainedLocked() REQUIRES(mu_) { return waiting_ == 0 && (next_ >= questions_.size() || stop_()); }

  const Upstream& up_;
  const std::vector<Question>& questions_;
  const size_t limit_;
  // The caller is woken once per this many answers, not per answer: the
  // connection threads keep the window full without it, and each wake-up
  // is a pair of system calls and a context switch.
  const size_t wakeAt_ = std::clamp<size_t>(limit_ / 8, 1, 64);
  const std::function<bool()>& stop_;
  common::Mutex mu_;
  std::condition_variable_any cv_;
  std::vector<std::pair<size_t, Result<dnsmsg::Message>>> ready_ GUARDED_BY(mu_);
  size_t next_ GUARDED_BY(mu_) = 0;
  size_t waiting_ GUARDED_BY(mu_) = 0;
};

// Fills the window, then handles answers until all are in.
void drive(LookupBatch& w, const LookupHandler& handle) {
  for (;;) {
    for (size_t i = w.claim(); i != kNone; i = w.claim()) w.start(i);
    auto batch = w.take();
    if (batch.empty()) return;
    for (auto& [i, r] : batch) handle(i, std::move(r));
  }
}

// Upstreams that only answer by blocking: `limit` threads of this call
// wait in Exchange, each taking the next question when it is done.
void driveThreads(const Upstream& up, const std::vector<Question>& questions, size_t limit,
                  const LookupHandler& handle, const std::function<bool()>& stop) {
  common::Mutex mu;
  size_t next = 0;
  auto claim = [&]() -> size_t {
    common::MutexLock lock(mu);
    if (next >= questions.size() || stop()) return kNone;
    return next++;
  };
  std::vector<std::pair<size_t, Result<dnsmsg::Message>>> results;
  common::Mutex resultsMu;
  std::condition_variable_any cv;
  size_t running = 0;
  auto work = [&] {
    for (size_t i = claim(); i != kNone; i = claim()) {
      Result<dnsmsg::Message> r = up.Exchange(questions[i].name, questions[i].qtype);
      common::MutexLock lock(resultsMu);
      results.emplace_back(i, std::move(r));
      cv.notify_one();
    }
    common::MutexLock lock(resultsMu);
    --running;
    cv.notify_one();
  };
  std::vector<std::thread> threads;
  const size_t n = std::min(limit, questions.size());
  {
    common::MutexLock lock(resultsMu);
    running = n;
  }
  for (size_t i = 0; i < n; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      common::MutexLock lock(resultsMu);
      --running;  // fewer threads: the others take its share
    }
  }
  for (;;) {
    std::vector<std::pair<size_t, Result<dnsmsg::Message>>> batch;
    {
      common::MutexLock lock(resultsMu);
      cv.wait(resultsMu, [&] { return !results.empty() || running == 0; });
      batch = std::exchange(results, {});
      if (batch.empty()) break;
    }
    for (auto& [i, r] : batch) handle(i, std::move(r));
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace

void lookupWindow(const Upstream& up, const std::vector<Question>& questions, size_t window,
                  const LookupHandler& handle, const std::function<bool()>& stop) {
  if (questions.empty()) return;
  if (window == 0) window = 1;
  // Each lookup waiting on a blocking upstream holds a thread of its own.
  if (!up.Asynchronous()) return driveThreads(up, questions, std::min(window, kMaxLookupThreads), handle, stop);
  LookupBatch batch(up, questions, window, stop);
  drive(batch, handle);
}

}  // namespace vntl::dnscache
