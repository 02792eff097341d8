#include "dnscache/cache.h"

#include <gtest/gtest.h>

namespace vntl::dnscache {
namespace {

using std::chrono::seconds;

const Time kStart = Time::Unix(1'700'000'000);

class CacheTest : public ::testing::Test {
 protected:
  Clock clock() {
    return [this] { return now_; };
  }
  static Entry A(std::string name, std::string ip = "192.0.2.1", uint64_t gen = 0) {
    std::string owner = name.back() == '.' ? name : name + ".";
    return Entry{.Name = name, .QType = 1, .Answers = {owner + "\t60\tIN\tA\t" + ip}, .OriginalTTL = 60,
                 .NetworkGen = gen};
  }
  static std::vector<std::string> Names(const std::vector<Entry>& es) {
    std::vector<std::string> out;
    for (const Entry& e : es) out.push_back(e.Name);
    return out;
  }
  Time now_ = kStart;
};

TEST_F(CacheTest, PutKeepsLRUOrderAndEvictsTheLeastRecentlyStored) {
  Cache c(3, clock());
  for (std::string n : {"a.example", "b.example", "c.example"}) c.Put(A(n));
  EXPECT_EQ(Names(c.Snapshot()), (std::vector<std::string>{"c.example.", "b.example.", "a.example."}));

  c.Put(A("a.example", "192.0.2.9"));  // existing key: replaced, moved up, nothing evicted
  EXPECT_EQ(Names(c.Snapshot()), (std::vector<std::string>{"a.example.", "c.example.", "b.example."}));
  EXPECT_EQ(c.Snapshot()[0].Answers[0], "a.example.\t60\tIN\tA\t192.0.2.9");

  c.Put(A("d.example"));
  EXPECT_EQ(Names(c.Snapshot()), (std::vector<std::string>{"d.example.", "a.example.", "c.example."}));
  EXPECT_EQ(c.Len(), 3u);

  c.Delete("C.Example.", 1);
  c.Delete("nothing.example", 1);
  EXPECT_EQ(Names(c.Snapshot()), (std::vector<std::string>{"d.example.", "a.example."}));
}

TEST_F(CacheTest, PutFillsZeroTimes) {
  Cache c(10, clock());
  c.Put(A("a.example"));
  Entry e = c.Snapshot()[0];
  EXPECT_EQ(e.CachedAt, kStart);
  EXPECT_EQ(e.LastAccess, kStart);
  EXPECT_EQ(e.ExpiresAt, kStart.Add(seconds(60)));

  Entry zero = A("z.example");
  zero.OriginalTTL = 0;
  c.Put(zero);
  EXPECT_TRUE(c.Snapshot()[0].ExpiresAt.IsZero());
  EXPECT_TRUE(c.Snapshot()[0].Expired(kStart));

  Entry set = A("s.example");
  set.CachedAt = kStart.Add(seconds(-10));
  c.Put(set);
  EXPECT_EQ(c.Snapshot()[0].ExpiresAt, kStart.Add(seconds(50)));
  EXPECT_EQ(c.Snapshot()[0].LastAccess, kStart);
}

TEST_F(CacheTest, NamesDifferingInCaseAreOneEntry) {
  Cache c(10, clock());
  c.Put(A("Example.COM"));
  c.Put(A("example.com."));
  c.Put(A("Example.COM"));
  ASSERT_EQ(c.Len(), 1u);
  EXPECT_EQ(c.Snapshot()[0].Name, "Example.COM.");
}

TEST_F(CacheTest, NetworkGenerations) {
  Cache c(10, clock());
  EXPECT_EQ(c.NetworkGen(), 0u);
  c.Put(A("old.example", "192.0.2.1", 0));
  EXPECT_EQ(c.BumpNetworkGen(), 1u);
  c.Put(A("new.example", "192.0.2.1", 1));
  c.PurgeOtherNetworkGen();
  EXPECT_EQ(Names(c.Snapshot()), std::vector<std::string>{"new.example."});
  EXPECT_EQ(c.BumpNetworkGen(), 2u);
  c.PurgeOtherNetworkGen();
  EXPECT_EQ(c.Len(), 0u);
}

TEST_F(CacheTest, ReplaceAll) {
  Cache c(3, clock());
  c.Put(A("gone.example"));
  Entry accessed = A("b.example", "192.0.2.2", 1);
  accessed.LastAccess = kStart.Add(seconds(-100));
  Entry invalid = A("bad.example", "10.0.0.1");
  c.ReplaceAll({A("a.example", "192.0.2.1", 0), accessed, A("other.example", "192.0.2.3", 2), invalid,
                A("A.EXAMPLE", "192.0.2.4", 1), A("c.example"), A("d.example")},
               0);
  EXPECT_EQ(c.NetworkGen(), 1u);
  std::vector<Entry> s = c.Snapshot();
  // gen 2 and the private address are dropped, the repeated key keeps its
  // first place, and the list is cut at the end.
  EXPECT_EQ(Names(s), (std::vector<std::string>{"a.example", "b.example", "c.example"}));
  EXPECT_EQ(s[0].Answers[0], "a.example.\t60\tIN\tA\t192.0.2.1");
  EXPECT_EQ(s[0].NetworkGen, 1u);
  EXPECT_EQ(s[0].LastAccess, kStart);
  EXPECT_EQ(s[1].LastAccess, kStart.Add(seconds(-100)));

  c.ReplaceAll({A("x.example", "192.0.2.1", 5), A("y.example", "192.0.2.1", 0)}, 5);
  EXPECT_EQ(c.NetworkGen(), 5u);
  EXPECT_EQ(Names(c.Snapshot()), (std::vector<std::string>{"x.example", "y.example"}));
}

TEST(CacheBoundTest, ABoundBelowOneIsTheDefault) {
  Cache c(0);
  for (int i = 0; i < kDefaultMaxEntries + 5; ++i) {
    c.Put(Entry{.Name = "h" + std::to_string(i) + ".example.", .QType = 1, .OriginalTTL = 1});
  }
  EXPECT_EQ(c.Len(), static_cast<size_t>(kDefaultMaxEntries));
}

}  // namespace
}  // namespace vntl::dnscache
