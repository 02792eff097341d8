/*
 * Table tests for the DNS response checks. Each ValidateDNSMessage case starts from a valid reply
 * to a.example/A with one A answer and applies one change. It then expects either acceptance or
 * one exact error message. ValidateEntry cases pass record texts the way a cache holds them.
 * Helpers parse records from text, build a reply message, and make records of a chosen text size
 * or count.
 */
#include "safe/dns_response.h"

#include <gtest/gtest.h>

#include <functional>

namespace vntl::safe {
namespace {

using dnsmsg::Message;
using dnsmsg::Record;

// On bad text this records a test failure and returns a null Record, so the case still runs.
Record R(std::string_view text) {
  auto r = Record::Parse(text);
  EXPECT_TRUE(r.has_value()) << text;
  return r ? *r : Record();
}

// A TXT record of a.example. whose text form is exactly n bytes long.
Record TxtOfSize(size_t n) {
  // Tries TXT records of k x's, k rising from 0, until the text form is n bytes. The x's are split
  // into quoted strings of at most 200, under the 255-octet limit of a DNS character-string. The
  // 2*n bound ends the search if no k fits.
  for (size_t k = 0; k < 2 * n; ++k) {
    std::string data;
    for (size_t left = k; left > 0;) {
      size_t chunk = std::min<size_t>(left, 200);
      data += " \"" + std::string(chunk, 'x') + "\"";
      left -= chunk;
    }
    // With k = 0 an empty quoted string is used, since a TXT record needs at least one string.
    Record r = R("a.example. 300 IN TXT" + (data.empty() ? std::string(" \"\"") : data));
    if (r.Text().size() == n) return r;
  }
  ADD_FAILURE() << "no TXT record of " << n << " bytes";
  return Record();
}

Message Response(std::string_view name, uint16_t qtype, std::vector<std::string> answers, int rcode = 0) {
  // Replying to a query gives the message the single matching question that the header check
  // requires.
  Message m = dnsmsg::ReplyTo(dnsmsg::NewQuery(name, qtype));
  m.rcode = rcode;
  for (const std::string& a : answers) m.answer.push_back(R(a));
  return m;
}

// n copies of one valid A record, so only the count can make the check fail.
std::vector<Record> Many(size_t n) {
  return std::vector<Record>(n, R("a.example. 300 IN A 192.0.2.1"));
}

TEST(DNSResponseTest, ValidateDNSMessage) {
  const std::string a1 = "a.example. 300 IN A 192.0.2.1";
  struct Case {
    std::string name;
    std::function<void(Message&)> change;
    std::string err;  // empty: accepted
  } cases[] = {
      {"plain answer", [](Message&) {}, ""},
      {"truncated", [](Message& m) { m.truncated = true; }, "truncated response"},
      {"server failure", [](Message& m) { m.rcode = 2; }, "unsupported rcode 2"},
      {"name error without answers", [](Message& m) { m.rcode = 3, m.answer.clear(); }, ""},
      {"no error without answers", [](Message& m) { m.answer.clear(); }, "empty answer section"},
      {"no question", [](Message& m) { m.question.clear(); }, "unexpected question count"},
      {"two questions", [](Message& m) { m.question.push_back(m.question[0]); }, "unexpected question count"},
      {"question in other case", [](Message& m) { m.question[0].name = "A.EXAMPLE."; }, ""},
      {"other question", [](Message& m) { m.question[0].name = "b.example."; }, "qname mismatch"},
      {"other type", [](Message& m) { m.question[0].type = 28; }, "qtype mismatch"},
      {"question class plays no part", [](Message& m) { m.question[0].klass = 3; }, ""},
      {"owner in other case", [](Message& m) { m.answer = {R("A.example. 300 IN A 192.0.2.1")}; },
       "unexpected answer owner A.example."},
      {"foreign owner", [](Message& m) { m.answer = {R("evil.example. 300 IN A 192.0.2.1")}; },
       "unexpected answer owner evil.example."},
      {"CNAME chain", [](Message& m) {
         m.answer = {R("a.example. 300 IN CNAME b.example."), R("b.example. 300 IN A 192.0.2.1")};
       }, ""},
      {"CNAME chain reversed", [](Message& m) {
         // Fails because b.example. becomes an allowed owner only after the CNAME is read.
         m.answer = {R("b.example. 300 IN A 192.0.2.1"), R("a.example. 300 IN CNAME b.example.")};
       }, "unexpected answer owner b.example."},
      {"CNAME to the root", [](Message& m) { m.answer = {R("a.example. 300 IN CNAME .")}; },
       "invalid CNAME target"},
      {"CNAME target with an escape", [](Message& m) { m.answer = {R("a.example. 300 IN CNAME b\\@c.example.")}; },
       "invalid CNAME target"},
      {"missing answer record", [](Message& m) { m.answer.push_back(Record()); }, "nil resource record"},
      {"loopback A", [](Message& m) { m.answer = {R("a.example. 300 IN A 127.0.0.1")}; }, "rebinding A record"},
      {"private A", [](Message& m) { m.answer = {R("a.example. 300 IN A 192.168.1.1")}; }, "rebinding A record"},
      {"loopback AAAA", [](Message& m) { m.answer = {R("a.example. 300 IN AAAA ::1")}; }, "rebinding AAAA record"},
      {"private A in extra", [](Message& m) { m.additional = {R("ns.example. 300 IN A 10.0.0.1")}; },
       "rebinding A record"},
      {"private A in authority", [](Message& m) { m.authority = {R("ns.example. 300 IN A 10.0.0.1")}; },
       "rebinding A record"},
      {"A without address", [](Message& m) { m.answer = {R("a.example. 300 IN TYPE1 \\# 0")}; },
       "rebinding A record"},
      {"64 answers", [](Message& m) { m.answer = Many(64); }, ""},
      {"65 answers", [](Message& m) { m.answer = Many(65); }, "too many answer records"},
      {"65 authority", [](Message& m) { m.authority = Many(65); }, "too many authority records"},
      {"65 extra", [](Message& m) { m.additional = Many(65); }, "too many extra records"},
      {"record of 512 bytes", [](Message& m) { m.answer = {TxtOfSize(512)}; }, ""},
      {"record of 513 bytes", [](Message& m) { m.answer = {TxtOfSize(513)}; }, "resource record too large"},
  };
  // Each case gets a fresh response, so no change carries over to the next case.
  for (const Case& c : cases) {
    Message m = Response("a.example", dnsmsg::kTypeA, {a1});
    c.change(m);
    auto r = ValidateDNSMessage(&m, "a.example", dnsmsg::kTypeA);
    if (c.err.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().message(), c.err) << c.name;
    }
  }
  // A null message is rejected before anything else is looked at.
  EXPECT_EQ(ValidateDNSMessage(nullptr, "a.example", 1).error().message(), "nil dns message");
}

TEST(DNSResponseTest, ValidateEntry) {
  const std::vector<std::string> none;
  // Tab-separated fields are accepted as well as spaces.
  EXPECT_TRUE(ValidateEntry("a.example", 1, {"a.example.\t300\tIN\tA\t192.0.2.1"}, none, none, 0).has_value());
  // A name error passes with no answers and only an SOA in authority; the name may already end in
  // a dot.
  EXPECT_TRUE(ValidateEntry("a.example.", 1, none, {"example.\t300\tIN\tSOA\tns. h. 1 2 3 4 5"}, none, 3).has_value());

  struct Case {
    std::string name;
    std::vector<std::string> answers, extra;
    int rcode;
    std::string err;
  } cases[] = {
      {"a example", {"a.example. 300 IN A 192.0.2.1"}, {}, 0, "invalid cache name"},
      {"a.example", {"bad text"}, {}, 0, "parse record \"bad text\": missing TTL, class, type or data"},
      {"a.example", {""}, {}, 0, "nil resource record"},
      {"a.example", {"a.example. 300 IN A 192.0.2.1"}, {"; comment"}, 0, "nil resource record"},
      {"a.example", {"a.example. 300 IN A 10.1.2.3"}, {}, 0, "rebinding A record"},
      {"a.example", {}, {}, 0, "empty answer section"},
      {"a.example", {"a.example. 300 IN A 192.0.2.1"}, {}, 5, "unsupported rcode 5"},
  };
  // Every case here must fail; authority is always empty and qtype 1 is the A type.
  for (const Case& c : cases) {
    auto r = ValidateEntry(c.name, 1, c.answers, none, c.extra, c.rcode);
    ASSERT_FALSE(r.has_value()) << c.err;
    EXPECT_EQ(r.error().message(), c.err);
  }
}

}  // namespace
}  // namespace vntl::safe
