#include "dnscache/entry.h"

#include <gtest/gtest.h>

namespace vntl::dnscache {
namespace {

using dnsmsg::Message;
using dnsmsg::Record;
using std::chrono::seconds;

Message Response(std::string_view name, uint16_t qtype, std::vector<std::string> answers, int rcode = 0) {
  Message m = dnsmsg::ReplyTo(dnsmsg::NewQuery(name, qtype));
  m.rcode = rcode;
  for (const std::string& a : answers) m.answer.push_back(*Record::Parse(a));
  return m;
}

const Time kEntryNow = Time::Unix(1'700'000'000, 250'000'000);

TEST(EntryTest, KeyIsTheLowerCasedFullyQualifiedNameAndTheMnemonic) {
  EXPECT_EQ(Key("Example.COM", 1), "example.com.|A");
  EXPECT_EQ(Key("example.com.", 28), "example.com.|AAAA");
  EXPECT_EQ(Key("a\\.", 5), "a\\..|CNAME");
  EXPECT_EQ(Key("x.example", 65280), "x.example.|");
}

TEST(EntryTest, EntryFromMsgCopiesTheSectionsAndTakesTheSmallestTTL) {
  Message m = Response("A.example", 1, {"A.example. 300 IN CNAME b.example.", "b.example. 120 IN A 192.0.2.1"});
  m.authority.push_back(*Record::Parse("example. 0 IN NS ns.example."));
  m.additional.push_back(*Record::Parse("ns.example. 200 IN A 192.0.2.53"));
  m.additional.push_back(Record());

  Entry e = entryFromMsg(m, "A.example", 1, kEntryNow, 7);
  EXPECT_EQ(e.Name, "A.example.");
  EXPECT_EQ(e.QType, 1);
  EXPECT_EQ(e.RCode, 0);
  EXPECT_EQ(e.Answers, (std::vector<std::string>{"A.example.\t300\tIN\tCNAME\tb.example.",
                                                  "b.example.\t120\tIN\tA\t192.0.2.1"}));
  EXPECT_EQ(e.Authority, std::vector<std::string>{"example.\t0\tIN\tNS\tns.example."});
  EXPECT_EQ(e.Extra, std::vector<std::string>{"ns.example.\t200\tIN\tA\t192.0.2.53"});
  EXPECT_EQ(e.OriginalTTL, 120u);
  EXPECT_EQ(e.CachedAt, kEntryNow);
  EXPECT_EQ(e.LastAccess, kEntryNow);
  EXPECT_EQ(e.ExpiresAt, kEntryNow.Add(seconds(120)));
  EXPECT_EQ(e.NetworkGen, 7u);
}

TEST(EntryTest, ResponsesWithoutTTLsAreKeptFor30Seconds) {
  Message zero = Response("a.example", 1, {"a.example. 0 IN A 192.0.2.1"});
  Message nxdomain = Response("gone.example", 1, {}, 3);
  for (const Message* m : {&zero, &nxdomain}) {
    EXPECT_EQ(minTTL(*m), 0u);
    Entry e = entryFromMsg(*m, m->question[0].name, 1, kEntryNow, 1);
    EXPECT_EQ(e.OriginalTTL, 30u);
    EXPECT_EQ(e.ExpiresAt, kEntryNow.Add(seconds(30)));
  }
  EXPECT_TRUE(entryFromMsg(nxdomain, "gone.example", 1, kEntryNow, 1).Answers.empty());
}

TEST(EntryTest, ATTLWithTheTopBitSetCountsAsZero) {
  struct Case {
    std::vector<uint32_t> ttls;
    uint32_t want;
  } cases[] = {
      {{0x80000000u}, 30},           // alone: no TTL at all, the fallback
      {{0xffffffffu, 120}, 120},     // the other record decides
      {{0x7fffffffu}, 0x7fffffffu},  // the largest proper TTL stays
  };
  for (const Case& c : cases) {
    Message m = Response("a.example", 1, {});
    for (uint32_t ttl : c.ttls) {
      Record rr = *Record::Parse("a.example. 60 IN A 192.0.2.1");
      rr.SetTTL(ttl);
      m.answer.push_back(rr);
    }
    Entry e = entryFromMsg(m, "a.example", 1, kEntryNow, 1);
    EXPECT_EQ(e.OriginalTTL, c.want) << c.ttls[0];
    EXPECT_EQ(e.ExpiresAt, kEntryNow.Add(seconds(c.want))) << c.ttls[0];
  }
}

TEST(EntryTest, MinTTLCountsTheEDNSRecord) {
  Message m = Response("a.example", 1, {"a.example. 300 IN A 192.0.2.1"});
  m.edns = dnsmsg::Edns{1232, 0};
  EXPECT_EQ(minTTL(m), 300u);
  m.edns->ttl = 0x8000;  // the DO flag
  EXPECT_EQ(minTTL(m), 300u);
  m.answer[0].SetTTL(40000);
  EXPECT_EQ(minTTL(m), 0x8000u);
}

TEST(EntryTest, SafeEntryFromMsgValidatesFirst) {
  Message good = Response("a.example", 1, {"a.example. 60 IN A 192.0.2.1"});
  auto e = safeEntryFromMsg(&good, "a.example", 1, kEntryNow, 2);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->Answers.size(), 1u);

  Message rebinding = Response("a.example", 1, {"a.example. 60 IN A 10.0.0.1"});
  EXPECT_FALSE(safeEntryFromMsg(&rebinding, "a.example", 1, kEntryNow, 2).has_value());
  EXPECT_FALSE(safeEntryFromMsg(&good, "b.example", 1, kEntryNow, 2).has_value());
  EXPECT_FALSE(safeEntryFromMsg(nullptr, "a.example", 1, kEntryNow, 2).has_value());
}

TEST(EntryTest, EntryValid) {
  Entry good{.Name = "a.example.", .QType = 1, .Answers = {"a.example.\t60\tIN\tA\t192.0.2.1"}};
  EXPECT_TRUE(entryValid(good));
  Entry nxdomain{.Name = "gone.example.", .QType = 1, .RCode = 3};
  EXPECT_TRUE(entryValid(nxdomain));

  struct Case {
    std::string what;
    Entry e;
  } cases[] = {
      {"bad name", {.Name = "a..example.", .QType = 1, .Answers = good.Answers}},
      {"unparsable record", {.Name = "a.example.", .QType = 1, .Answers = {"bad text"}}},
      {"rebinding address", {.Name = "a.example.", .QType = 1, .Answers = {"a.example.\t60\tIN\tA\t127.0.0.1"}}},
      {"foreign owner", {.Name = "a.example.", .QType = 1, .Answers = {"b.example.\t60\tIN\tA\t192.0.2.1"}}},
      {"no answers", {.Name = "a.example.", .QType = 1}},
      {"too many records",
       {.Name = "a.example.", .QType = 1, .Answers = std::vector<std::string>(65, good.Answers[0])}},
  };
  for (const Case& c : cases) EXPECT_FALSE(entryValid(c.e)) << c.what;
}

TEST(EntryTest, ExpiryAndRenewal) {
  Entry e{.ExpiresAt = kEntryNow.Add(seconds(60))};
  EXPECT_EQ(e.RemainingTTL(kEntryNow), seconds(60));
  EXPECT_FALSE(e.Expired(kEntryNow));
  EXPECT_TRUE(e.NeedsRenew(kEntryNow, seconds(60)));
  EXPECT_FALSE(e.NeedsRenew(kEntryNow.Add(seconds(-1)), seconds(60)));  // 61 seconds left
  EXPECT_TRUE(e.Expired(kEntryNow.Add(seconds(60))));
  EXPECT_EQ(e.RemainingTTL(kEntryNow.Add(seconds(90))), seconds(-30));
  EXPECT_TRUE(e.NeedsRenew(kEntryNow.Add(seconds(90)), seconds(0)));
  EXPECT_TRUE(Entry{}.Expired(kEntryNow));
}

}  // namespace
}  // namespace vntl::dnscache
