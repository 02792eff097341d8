#include "common/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vntl::common {
namespace {

using std::chrono::milliseconds;

TEST(TaskGroupTest, CloseStopsAndJoinsTasksStartedByTasks) {
  std::atomic<int> finished{0};
  std::atomic<bool> laterStarted{true};
  TaskGroup group;
  ASSERT_TRUE(group.Go([&](std::stop_token stop) {
    // Waits for Close, then starts one more task on the way out; that one
    // is refused since Close has begun.
    SleepFor(stop, std::chrono::hours(1));
    laterStarted = group.Go([&](std::stop_token) { ++finished; });
    ++finished;
  }));
  std::atomic<bool> innerStarted{false};
  ASSERT_TRUE(group.Go([&](std::stop_token stop) {
    // Starts a task that outlives this one.
    innerStarted = group.Go([&](std::stop_token stop) {
      SleepFor(stop, std::chrono::hours(1));
      ++finished;
    });
    innerStarted.notify_all();
    ++finished;
  }));
  innerStarted.wait(false);
  group.Close();
  EXPECT_EQ(finished.load(), 3);
  EXPECT_FALSE(laterStarted.load());
  EXPECT_TRUE(group.closing());
  EXPECT_FALSE(group.Go([](std::stop_token) {}));
}

TEST(TaskGroupTest, StopAsksWithoutWaiting) {
  TaskGroup group;
  std::atomic<bool> release{false};
  std::atomic<bool> sawStop{false};
  ASSERT_TRUE(group.Go([&](std::stop_token stop) {
    SleepFor(stop, std::chrono::hours(1));
    sawStop = stop.stop_requested();
    // Still busy after the stop: Stop must not wait for this.
    release.wait(false);
  }));
  group.Stop();
  EXPECT_TRUE(group.closing());
  EXPECT_FALSE(group.Go([](std::stop_token) {}));
  release = true;
  release.notify_all();
  group.Close();
  EXPECT_TRUE(sawStop.load());
}

TEST(TaskGroupTest, Sleeps) {
  std::stop_source stop;
  EXPECT_TRUE(SleepFor(stop.get_token(), milliseconds(1)));
  EXPECT_TRUE(SleepFor(std::stop_token(), milliseconds(1)));
  stop.request_stop();
  EXPECT_FALSE(SleepFor(stop.get_token(), std::chrono::hours(1)));
  EXPECT_FALSE(SleepUntil(stop.get_token(), std::chrono::steady_clock::now() + std::chrono::hours(1)));
}

}  // namespace
}  // namespace vntl::common
