#include "toolkit/clicks.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

namespace vntl::toolkit {
namespace {

void WaitUntilWaiting(const Clicks& clicks) {
  while (!clicks.Waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ClicksTest, AClickWithNoTaskWaitingIsDiscarded) {
  Clicks clicks;
  EXPECT_FALSE(clicks.Deliver());
}

TEST(ClicksTest, ClicksWhileTheTaskIsBusyAreDiscarded) {
  Clicks clicks;
  std::atomic<int> handled{0};
  std::latch busy(1), release(1);
  std::jthread task([&](std::stop_token stop) {
    while (clicks.Next(stop)) {
      if (handled.fetch_add(1) == 0) {
        busy.count_down();
        release.wait();  // still handling the first click
      }
    }
  });
  WaitUntilWaiting(clicks);
  EXPECT_TRUE(clicks.Deliver());
  busy.wait();
  EXPECT_FALSE(clicks.Deliver());
  EXPECT_FALSE(clicks.Deliver());
  release.count_down();
  WaitUntilWaiting(clicks);
  EXPECT_TRUE(clicks.Deliver());
  while (handled.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  task.request_stop();
  task.join();
  EXPECT_EQ(handled.load(), 2);
}

TEST(ClicksTest, SecondClickBeforeTheTaskWakesIsDiscarded) {
  Clicks clicks;
  std::stop_source never;
  std::jthread task([&] {
    EXPECT_TRUE(clicks.Next(never.get_token()));
  });
  WaitUntilWaiting(clicks);
  EXPECT_TRUE(clicks.Deliver());
  EXPECT_FALSE(clicks.Deliver());
}

TEST(ClicksTest, NextReturnsFalseWhenStopped) {
  Clicks clicks;
  std::jthread task([&](std::stop_token stop) { EXPECT_FALSE(clicks.Next(stop)); });
  WaitUntilWaiting(clicks);
  task.request_stop();
}

}  // namespace
}  // namespace vntl::toolkit
