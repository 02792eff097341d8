/*
 * Checks Pack and Unpack: queries and full responses read back intact, and the hand-written query
 * encoder produces exact expected bytes. It also checks refusal of missing records, bad names and
 * oversized names, the exact error texts for malformed wire, and that random IDs vary.
 */
#include "dnsmsg/message.h"

#include <gtest/gtest.h>

#include <set>

namespace vntl::dnsmsg {
namespace {

// Dereferences Parse's result unchecked, so it is only fed record text known to parse.
Record R(std::string_view text) { return *Record::Parse(text); }

TEST(MessageTest, QueryRoundTripsThroughTheWire) {
  Message q = NewQuery("Example.COM", kTypeAAAA);
  ASSERT_EQ(q.question.size(), 1u);
  EXPECT_EQ(q.question[0].name, "Example.COM.");
  EXPECT_TRUE(q.recursion_desired);
  EXPECT_FALSE(q.edns.has_value());

  auto wire = Pack(q);
  ASSERT_TRUE(wire.has_value()) << wire.error().message();
  // "Example.COM." encodes as 1+7+1+3+1 = 13 bytes: two length bytes, the two labels and the final
  // zero.
  EXPECT_EQ(wire->size(), 12u + 13u + 4u);  // header, name, type and class
  auto back = Unpack(*wire);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->id, q.id);
  EXPECT_FALSE(back->response);
  EXPECT_TRUE(back->recursion_desired);
  ASSERT_EQ(back->question.size(), 1u);
  EXPECT_EQ(back->question[0].name, "Example.COM.");
  EXPECT_EQ(back->question[0].type, kTypeAAAA);
  EXPECT_EQ(back->question[0].klass, kClassIN);
}

TEST(MessageTest, QueriesAreWrittenByteForByte) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    Message msg;
    std::string wire;
  };
  // Sets every header flag and field at once, on a name with an underscore and hyphen, with the
  // highest type and class values. Each flag then shows up in the packed bytes.
  Message flagged;
  flagged.id = 0xfffe;
  flagged.response = true;
  flagged.opcode = 2;
  flagged.authoritative = flagged.truncated = flagged.recursion_desired = flagged.recursion_available = true;
  flagged.authenticated_data = flagged.checking_disabled = true;
  flagged.rcode = kRcodeNameError;
  flagged.question.push_back({"a_1-b.", 65535, 255});
  Message query = NewQuery("Example.COM", kTypeAAAA);
  // NewQuery draws a random ID; fixing it makes the expected bytes exact.
  query.id = 0x1234;
  const Case cases[] = {
      {"a query keeps the case of its name", query,
       "\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x07" "Example\x03" "COM\x00\x00\x1c\x00\x01"s},
      {"every header flag and field", flagged,
       "\xff\xfe\x97\xb3\x00\x01\x00\x00\x00\x00\x00\x00\x05" "a_1-b\x00\xff\xff\x00\xff"s},
  };
  // Both messages have one question, no records and no EDNS, so these bytes come from the
  // hand-written encoder.
  for (const Case& c : cases) {
    auto wire = Pack(c.msg);
    ASSERT_TRUE(wire.has_value()) << c.what;
    EXPECT_EQ(*wire, c.wire) << c.what;
  }
  // Names the plain form does not cover still pack and read back.
  for (const char* name : {"a\\.b.example.", "\\255x.example."}) {
    Message q = NewQuery(name, kTypeA);
    auto wire = Pack(q);
    ASSERT_TRUE(wire.has_value()) << name << ": " << wire.error().message();
    auto back = Unpack(*wire);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(back->question[0].name, name);
  }
  std::string tooLong;
  // 64 labels of "abc" encode to 64*4+1 = 257 bytes, over the 255-byte limit.
  for (int i = 0; i < 64; ++i) tooLong += "abc.";
  EXPECT_FALSE(Pack(NewQuery(tooLong, kTypeA)).has_value());
  // A 64-byte label exceeds the 63-byte label limit.
  EXPECT_FALSE(Pack(NewQuery(std::string(64, 'a') + ".example.", kTypeA)).has_value());
}

TEST(MessageTest, ResponseKeepsFlagsSectionsAndEdns) {
  Message r = ReplyTo(NewQuery("a.example", kTypeA));
  r.truncated = true;
  r.recursion_available = true;
  r.rcode = kRcodeNameError;
  r.answer = {R("a.example. 30 IN CNAME b.example."), R("b.example. 20 IN A 192.0.2.1")};
  r.authority = {R("example. 60 IN NS ns.example.")};
  r.additional = {R("ns.example. 60 IN AAAA 2001:db8::53")};
  // 0x8000 sets only the low 16 TTL bits, which Pack sends as Z and Unpack puts back.
  r.edns = Edns{1232, 0x8000};

  auto back = Unpack(*Pack(r));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_TRUE(back->response);
  EXPECT_TRUE(back->truncated);
  EXPECT_TRUE(back->recursion_available);
  EXPECT_EQ(back->rcode, kRcodeNameError);
  ASSERT_EQ(back->answer.size(), 2u);
  // Text separates record fields with tabs.
  EXPECT_EQ(back->answer[0].Text(), "a.example.\t30\tIN\tCNAME\tb.example.");
  EXPECT_EQ(back->answer[1].Text(), "b.example.\t20\tIN\tA\t192.0.2.1");
  ASSERT_EQ(back->authority.size(), 1u);
  ASSERT_EQ(back->additional.size(), 1u);  // the OPT record is not listed
  ASSERT_TRUE(back->edns.has_value());
  EXPECT_EQ(back->edns->udp_size, 1232);
  EXPECT_EQ(back->edns->ttl, 0x8000u);
}

TEST(MessageTest, PackRefusesMissingRecordsAndBadNames) {
  Message m = NewQuery("a.example", kTypeA);
  m.answer.push_back(Record());
  // One missing record fails the whole pack, even after the question and other records are fine.
  EXPECT_EQ(Pack(m).error().message(), "pack dns message: missing resource record");

  // NewQuery appends the dot, so the error shows "a..example." rather than the name as passed.
  Message bad = NewQuery("a..example", kTypeA);
  EXPECT_EQ(Pack(bad).error().message(), "pack dns message: invalid name a..example.");
}

TEST(MessageTest, UnpackRefusesMalformedWire) {
  struct Case {
    std::string wire, err;
  } cases[] = {
      {"", "unpack dns message: header section incomplete"},
      {std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12),
       "unpack dns message: question section incomplete"},
      {std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\xc0\x0c\x00\x01\x00\x01", 18),
       "unpack dns message: invalid compression pointer"},
  };
  for (const Case& c : cases) {
    auto r = Unpack(c.wire);
    ASSERT_FALSE(r.has_value());
    // The texts are the library's status strings with the first letter lowered and the unpack
    // prefix added.
    EXPECT_EQ(r.error().message(), c.err);
  }
}

TEST(MessageTest, RandomIDsVary) {
  std::set<uint16_t> seen;
  for (int i = 0; i < 64; ++i) seen.insert(RandomID());
  // 64 draws from 65536 values should rarely repeat; more than 32 distinct leaves a wide margin.
  EXPECT_GT(seen.size(), 32u);
}

}  // namespace
}  // namespace vntl::dnsmsg
