#include "common/abandonable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace vntl::common {
namespace {

TEST(CallAbandonableTest, ReturnsTheResult) {
  std::stop_source stop;
  std::optional<std::string> got =
      CallAbandonable<std::string>(stop.get_token(), [] { return std::string("answer"); });
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "answer");
  // Without a stop token it waits for the work as a plain call would.
  EXPECT_EQ(CallAbandonable<int>(std::stop_token(), [] { return 7; }), 7);
}

TEST(CallAbandonableTest, AStopEndsTheWaitWhileTheWorkGoesOn) {
  std::stop_source stop;
  // Owned by the work, as the contract asks, so the abandoned thread may
  // finish after this test has returned.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  std::jthread stopper([&] {
    started->wait(false);
    stop.request_stop();
  });
  std::optional<int> got = CallAbandonable<int>(stop.get_token(), [release, started] {
    started->store(true);
    started->notify_all();
    release->wait(false);
    return 1;
  });
  EXPECT_FALSE(got.has_value());
  release->store(true);
  release->notify_all();
}

TEST(CallAbandonableTest, NothingRunsOnceStopped) {
  std::stop_source stop;
  stop.request_stop();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  EXPECT_FALSE(CallAbandonable<int>(stop.get_token(), [ran] {
                 ran->store(true);
                 return 1;
               }).has_value());
  EXPECT_FALSE(ran->load());
}

}  // namespace
}  // namespace vntl::common
