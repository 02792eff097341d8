/*
 * Tests lookupWindow, which puts a list of questions to an Upstream, keeps no more than a given
 * window of lookups waiting, and hands each result to a callback by the question's index. Two fake
 * upstreams drive it. One is asynchronous and answers from its own thread, three lookups a turn,
 * recording the most lookups that were queued or being answered at once. The other blocks every
 * Exchange until a set number of calls are inside. The tests check that each question is handled
 * exactly once on the calling thread with the answer for its own name, that a stop predicate ends
 * the starting of lookups while those under way are still handled, and that a blocking upstream
 * gets at most 256 threads.
 */
#include "dnscache/lookup_window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "common/mutex.h"

namespace vntl::dnscache {
namespace {

// An asynchronous upstream that answers on a thread of its own, a few
// lookups at a time, as a kept connection does. Names starting with
// "refused" fail at once, inside ExchangeAsync. It records how many
// lookups waited at once.
class AnsweringThreadUpstream : public Upstream {
 public:
  // The serving thread starts as the object is built; the stop token it receives is the one the
  // destructor's request_stop sets.
  AnsweringThreadUpstream() : thread_([this](std::stop_token stop) { serve(stop); }) {}
  ~AnsweringThreadUpstream() override {
    // Stop is requested first, then notified while holding mu_, so a serve that has just checked
    // its predicate under the lock cannot sleep through the wakeup before join.
    thread_.request_stop();
    {
      common::MutexLock lock(mu_);
      cv_.notify_all();
    }
    thread_.join();
  }

  Result<dnsmsg::Message> Exchange(std::string_view, uint16_t) const override { return Fail("not used"); }
  bool Asynchronous() const override { return true; }

  void ExchangeAsync(std::string_view name, uint16_t qtype, ExchangeDone done) const override {
    // Refused names call done synchronously, before mu_ is taken, so the callback runs inside
    // lookupWindow's own call; they never count in asked_ or maxWaiting_.
    if (name.starts_with("refused")) return done(Fail("refused"));
    common::MutexLock lock(mu_);
    ++asked_;
    pending_.push_back({std::string(name), qtype, std::move(done)});
    // The peak counts lookups still queued plus those taken into the current turn and not yet
    // answered; with 2 queued and 1 answering after this push, it records 3.
    maxWaiting_ = std::max(maxWaiting_, pending_.size() + answering_);
    cv_.notify_all();
  }

  size_t asked() const {
    common::MutexLock lock(mu_);
    return asked_;
  }
  size_t maxWaiting() const {
    common::MutexLock lock(mu_);
    return maxWaiting_;
  }

 private:
  struct Lookup {
    std::string name;
    uint16_t qtype;
    ExchangeDone done;
  };

  // Answers up to three lookups per turn, each with a message naming its
  // question.
  void serve(std::stop_token stop) {
    for (;;) {
      std::vector<Lookup> turn;
      {
        common::MutexLock lock(mu_);
        // A stop wins over pending work: lookups still queued when the destructor runs are never
        // answered.
        cv_.wait(mu_, [&] {
          mu_.AssertHeld();
          return stop.stop_requested() || !pending_.empty();
        });
        if (stop.stop_requested()) return;
        // With 7 lookups pending, this turn takes 3 and leaves 4 for later turns.
        while (!pending_.empty() && turn.size() < 3) {
          turn.push_back(std::move(pending_.front()));
          pending_.pop_front();
        }
        answering_ = turn.size();
      }
      for (Lookup& l : turn) {
        dnsmsg::Message m;
        m.question.push_back({l.name, l.qtype, dnsmsg::kClassIN});
        {
          common::MutexLock lock(mu_);
          // A lookup stops counting just before its callback, and done runs without mu_ held, so a
          // callback that starts another ExchangeAsync can take the lock.
          --answering_;
        }
        l.done(std::move(m));
      }
    }
  }

  mutable common::Mutex mu_;
  mutable std::condition_variable_any cv_;
  mutable std::deque<Lookup> pending_ GUARDED_BY(mu_);
  mutable size_t answering_ GUARDED_BY(mu_) = 0;
  mutable size_t maxWaiting_ GUARDED_BY(mu_) = 0;
  mutable size_t asked_ GUARDED_BY(mu_) = 0;
  std::jthread thread_;
};

TEST(LookupWindowTest, EveryQuestionIsHandledOnceWithinTheWindow) {
  struct Case {
    size_t questions;
    size_t window;
    int refusedEvery;  // every n-th name fails at once; 0: none
  };
  const Case cases[] = {
      {1, 1, 0},     {50, 1, 0},    {500, 4, 0},   {2000, 256, 0},
      {300, 16, 1},  // every lookup fails at once
      {1000, 64, 3}, {1000, 1024, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.questions << " questions, window " << c.window << ", refused every "
                                      << c.refusedEvery);
    AnsweringThreadUpstream up;
    std::vector<Question> questions;
    for (size_t i = 0; i < c.questions; ++i) {
      // Index 0 is refused whenever refusedEvery is above 0; with 3, indices 0, 3, 6 and so on
      // fail, and with 1 every one does.
      const bool refused = c.refusedEvery > 0 && i % c.refusedEvery == 0;
      questions.push_back({(refused ? "refused" : "q") + std::to_string(i) + ".example.", dnsmsg::kTypeA});
    }
    std::vector<int> handled(c.questions, 0);
    size_t wrong = 0;
    const std::thread::id caller = std::this_thread::get_id();
    lookupWindow(
        up, questions, c.window,
        [&](size_t i, Result<dnsmsg::Message> resp) {
          ++handled[i];
          // The handler must run on the thread that called lookupWindow, even though answers
          // arrive on the upstream's thread.
          if (std::this_thread::get_id() != caller) ++wrong;
          const bool refused = questions[i].name.starts_with("refused");
          if (refused != !resp.has_value()) ++wrong;
          if (resp && resp->question[0].name != questions[i].name) ++wrong;
        },
        [] { return false; });
    // Counting the entries equal to 1 catches both a question that was never handled and one
    // handled twice.
    EXPECT_EQ(std::count(handled.begin(), handled.end(), 1), static_cast<long>(c.questions));
    EXPECT_EQ(wrong, 0u);
    EXPECT_LE(up.maxWaiting(), c.window);
  }
}

TEST(LookupWindowTest, StopsStartingLookupsOnceAskedAndHandlesThoseUnderWay) {
  AnsweringThreadUpstream up;
  std::vector<Question> questions;
  for (int i = 0; i < 1000; ++i) questions.push_back({"q" + std::to_string(i) + ".example.", dnsmsg::kTypeA});
  size_t handled = 0;
  lookupWindow(
      up, questions, 32, [&](size_t, Result<dnsmsg::Message>) { ++handled; },
      [&] { return up.asked() >= 100; });
  // No lookup starts once the stop is seen (a few may be claimed as it
  // comes); every lookup started is still handled.
  EXPECT_GE(up.asked(), 100u);
  // The count may overshoot 100 by at most one window of 32 lookups claimed while the stop was
  // being seen.
  EXPECT_LE(up.asked(), 100u + 32u);
  EXPECT_EQ(handled, up.asked());
}

// A blocking upstream whose lookups all wait until `gate` of them are
// inside Exchange at once; it records the most that were.
class GatedUpstream : public Upstream {
 public:
  explicit GatedUpstream(size_t gate) : gate_(gate) {}

  Result<dnsmsg::Message> Exchange(std::string_view name, uint16_t qtype) const override {
    common::MutexLock lock(mu_);
    most_ = std::max(most_, ++inside_);
    // Once the gate-th caller is inside, open_ stays true, so later calls pass without waiting;
    // with fewer than gate calls ever inside together, every call waits on.
    if (inside_ >= gate_) open_ = true;
    cv_.notify_all();
    cv_.wait(mu_, [&] {
      mu_.AssertHeld();
      return open_;
    });
    --inside_;
    dnsmsg::Message m;
    m.question.push_back({std::string(name), qtype, dnsmsg::kClassIN});
    return m;
  }

  size_t most() const {
    common::MutexLock lock(mu_);
    return most_;
  }

 private:
  const size_t gate_;
  mutable common::Mutex mu_;
  mutable std::condition_variable_any cv_;
  mutable size_t inside_ GUARDED_BY(mu_) = 0;
  mutable size_t most_ GUARDED_BY(mu_) = 0;
  mutable bool open_ GUARDED_BY(mu_) = false;
};

TEST(LookupWindowTest, ABlockingUpstreamGetsAtMost256ThreadsHoweverWideTheWindow) {
  GatedUpstream up(256);
  std::vector<Question> questions;
  for (int i = 0; i < 600; ++i) questions.push_back({"q" + std::to_string(i) + ".example.", dnsmsg::kTypeA});
  size_t handled = 0;
  lookupWindow(up, questions, 1024, [&](size_t, Result<dnsmsg::Message> resp) { handled += resp.has_value(); },
               [] { return false; });
  EXPECT_EQ(handled, 600u);
  // The test returning at all shows 256 calls were inside together; equality shows no more than
  // 256 were, though the window allowed 1024.
  EXPECT_EQ(up.most(), 256u);
}

}  // namespace
}  // namespace vntl::dnscache
