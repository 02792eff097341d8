#include "privhelper/service_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vntl::privhelper {
namespace {

using Strings = std::vector<std::string>;

struct ManualClock {
  Time now = Time::Unix(1'700'000'000);
  Clock clock() {
    return [this] { return now; };
  }
};

TEST(ServiceListCacheTest, ReusesAListForFiveMinutes) {
  ManualClock t;
  ServiceListCache cache(t.clock());
  int listings = 0;
  auto list = [&]() -> Result<Strings> { return Strings{"Wi-Fi", std::to_string(++listings)}; };

  EXPECT_EQ(*cache.Get(list), (Strings{"Wi-Fi", "1"}));
  t.now = t.now.Add(std::chrono::seconds(299));
  EXPECT_EQ(*cache.Get(list), (Strings{"Wi-Fi", "1"}));
  t.now = t.now.Add(std::chrono::seconds(1));
  EXPECT_EQ(*cache.Get(list), (Strings{"Wi-Fi", "2"}));
  EXPECT_EQ(listings, 2);
}

TEST(ServiceListCacheTest, FailuresAreNotStored) {
  ManualClock t;
  ServiceListCache cache(t.clock());
  auto r = cache.Get([]() -> Result<Strings> { return Fail("no network services found"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no network services found");
  EXPECT_EQ(*cache.Get([]() -> Result<Strings> { return Strings{"Ethernet"}; }), Strings{"Ethernet"});
}

TEST(ServiceListCacheTest, ConcurrentCallersListOnce) {
  ServiceListCache cache;
  std::atomic<int> listings = 0;
  auto list = [&]() -> Result<Strings> {
    ++listings;
    return Strings{"Wi-Fi"};
  };
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { EXPECT_EQ(*cache.Get(list), Strings{"Wi-Fi"}); });
  }
  threads.clear();
  EXPECT_EQ(listings.load(), 1);
}

}  // namespace
}  // namespace vntl::privhelper
