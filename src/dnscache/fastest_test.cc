#include "dnscache/fastest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>

#include "common/mutex.h"
#include "dnscache/test_fakes.h"

namespace vntl::dnscache {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

const std::string kName = "www.example.";

ProbeResult Ok(int ms) { return {milliseconds(ms), true}; }

TEST(FastestTest, AnswerIP) {
  struct Case {
    std::string line;
    std::optional<std::string> want;
  } cases[] = {
      {"a.example.\t60\tIN\tA\t192.0.2.1", "192.0.2.1"},
      {"a.example. 60 IN AAAA 2001:DB8:0:0::1", "2001:db8::1"},
      {"a.example.\t60\tIN\tAAAA\t::ffff:192.0.2.9", "192.0.2.9"},
      {"a.example.\t60\tIN\tCNAME\tb.example.", std::nullopt},
      {"a.example.\t60\tIN\tMX\t10 mx.example.", std::nullopt},
      {"not a record", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(answerIP(c.line), c.want) << c.line;
}

TEST(FastestTest, FilterKeepsTheFastestInAnswerOrder) {
  const std::string a = AddrRR(kName, "192.0.2.1"), b = AddrRR(kName, "192.0.2.2"), c = AddrRR(kName, "192.0.2.3"),
                    d = AddrRR(kName, "2001:db8::4");
  const std::string cname = "alias.example.\t300\tIN\tCNAME\twww.example.";
  struct Case {
    std::string what;
    std::vector<std::string> lines;
    int limit;
    std::map<std::string, ProbeResult> probes;
    std::vector<std::string> want;
  } cases[] = {
      {"two fastest of three", {a, b, c}, 2, {{"192.0.2.1", Ok(30)}, {"192.0.2.2", Ok(10)}, {"192.0.2.3", Ok(20)}},
       {b, c}},
      {"a failed probe ranks last however short", {a, b, c}, 2,
       {{"192.0.2.1", {milliseconds(1), false}}, {"192.0.2.2", Ok(40)}, {"192.0.2.3", Ok(50)}}, {b, c}},
      {"equal times fall back to text order", {d, c, b, a}, 2,
       {{"2001:db8::4", Ok(5)}, {"192.0.2.3", Ok(5)}, {"192.0.2.2", Ok(5)}, {"192.0.2.1", Ok(5)}}, {b, a}},
      {"IPv6 answers compete too", {a, d, c}, 1, {{"2001:db8::4", Ok(1)}, {"192.0.2.1", Ok(2)}}, {d}},
      {"the CNAME line stays", {cname, a, b, c}, 2, {}, {cname, a, b}},
      {"a repeated line is kept twice", {a, a, b, c}, 2, {{"192.0.2.1", Ok(1)}}, {a, a}},
  };
  for (const Case& tc : cases) {
    FakeProber prober(tc.probes);
    EXPECT_EQ(filterFastestAnswers(tc.lines, tc.limit, &prober), tc.want) << tc.what;
  }
}

TEST(FastestTest, NoOneAnswersSoTextOrderDecides) {
  // Every probe fails with the same time; "100.1.1.1" sorts before
  // "99.1.1.1" because text order compares characters.
  std::vector<std::string> lines = {AddrRR(kName, "99.1.1.1"), AddrRR(kName, "203.0.113.7"),
                                    AddrRR(kName, "100.1.1.1"), AddrRR(kName, "198.51.100.7")};
  FakeProber prober;
  EXPECT_THAT(filterFastestAnswers(lines, 2, &prober), ElementsAre(lines[2], lines[3]));
  EXPECT_THAT(prober.probed(), UnorderedElementsAre("99.1.1.1", "203.0.113.7", "100.1.1.1", "198.51.100.7"));
}

TEST(FastestTest, LeftAloneWithoutProbing) {
  const std::vector<std::string> two = {AddrRR(kName, "192.0.2.1"), AddrRR(kName, "192.0.2.2")};
  const std::vector<std::string> three = {AddrRR(kName, "192.0.2.1"), AddrRR(kName, "192.0.2.2"),
                                          AddrRR(kName, "192.0.2.3")};
  // Three lines, but only two hold an address: nothing to choose.
  const std::vector<std::string> cnameAndTwo = {"alias.example.\t300\tIN\tCNAME\twww.example.", two[0], two[1]};
  FakeProber prober;
  EXPECT_EQ(filterFastestAnswers(two, 2, &prober), two);
  EXPECT_EQ(filterFastestAnswers(cnameAndTwo, 2, &prober), cnameAndTwo);
  EXPECT_EQ(filterFastestAnswers(three, 0, &prober), three);
  EXPECT_EQ(filterFastestAnswers(three, -1, &prober), three);
  EXPECT_EQ(filterFastestAnswers(three, 2, nullptr), three);
  EXPECT_THAT(prober.probed(), IsEmpty());
}

// Each probe holds on until sixteen are under way at once (or a generous
// time has passed), so the most seen at once is exactly the bound.
class GatheringProber : public hostLatencyProber {
 public:
  ProbeResult Probe(std::string_view) const override {
    {
      common::MutexLock lock(mu_);
      ++inFlight_;
      most_ = std::max(most_, inFlight_);
      if (inFlight_ == kMaxProbesInFlight) gathered_ = true;
      cv_.notify_all();
      cv_.wait_for(mu_, std::chrono::seconds(10), [this] {
        mu_.AssertHeld();
        return gathered_;
      });
    }
    std::this_thread::sleep_for(milliseconds(2));
    common::MutexLock lock(mu_);
    --inFlight_;
    return Ok(1);
  }
  int most() const {
    common::MutexLock lock(mu_);
    return most_;
  }

 private:
  mutable common::Mutex mu_;
  mutable std::condition_variable_any cv_;
  mutable int inFlight_ GUARDED_BY(mu_) = 0;
  mutable int most_ GUARDED_BY(mu_) = 0;
  mutable bool gathered_ GUARDED_BY(mu_) = false;
};

TEST(FastestTest, AtMostSixteenProbesAtOnce) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 40; ++i) lines.push_back(AddrRR(kName, "192.0.2." + std::to_string(i)));
  GatheringProber prober;
  EXPECT_EQ(filterFastestAnswers(lines, 2, &prober).size(), 2u);
  EXPECT_EQ(prober.most(), kMaxProbesInFlight);
}

TEST(FastestTest, EntryFastestHostsTouchesOnlyAddressAnswers) {
  FakeProber prober({{"192.0.2.3", Ok(1)}, {"192.0.2.1", Ok(2)}});
  Entry a{.Name = kName,
          .QType = dnsmsg::kTypeA,
          .Answers = {AddrRR(kName, "192.0.2.1"), AddrRR(kName, "192.0.2.2"), AddrRR(kName, "192.0.2.3")},
          .Extra = {AddrRR("ns.example.", "192.0.2.50"), AddrRR("ns.example.", "192.0.2.51"),
                    AddrRR("ns.example.", "192.0.2.52")},
          .OriginalTTL = 300};
  Entry want = a;
  want.Answers = {a.Answers[0], a.Answers[2]};
  EXPECT_EQ(entryFastestHosts(2, &prober, a), want);
  EXPECT_EQ(entryFastestHosts(0, &prober, a), a);
  EXPECT_EQ(entryFastestHosts(2, nullptr, a), a);

  Entry mx{.Name = kName,
           .QType = dnsmsg::kTypeMX,
           .Answers = {kName + "\t300\tIN\tMX\t10 a.example.", kName + "\t300\tIN\tMX\t20 b.example.",
                       kName + "\t300\tIN\tMX\t30 c.example."}};
  EXPECT_EQ(entryFastestHosts(2, &prober, mx), mx);
}

}  // namespace
}  // namespace vntl::dnscache
