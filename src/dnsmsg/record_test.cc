/*
 * Tests Record parsing, text output, field access and copying. The round-trip cases check that
 * Text stays the same when its output is parsed again. Another test compares Text, Owner and
 * Target with what the library itself prints. It covers both the direct path for plain A, AAAA and
 * CNAME records and the library path for escaped names, other classes and other types. The error
 * cases pin the exact messages Parse gives.
 */
#include "dnsmsg/record.h"

#include <gtest/gtest.h>
#include <ldns/ldns.h>

#include <cstdlib>

#include "dnsmsg/names.h"

namespace vntl::dnsmsg {
namespace {

// On a parse failure this records the error in the test and returns a missing record, so the
// caller's IsNull assertion stops that case.
Record MustParse(std::string_view text) {
  auto r = Record::Parse(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << r.error().message();
  return r ? *r : Record();
}

TEST(RecordTest, ParseAndTextRoundTrip) {
  struct Case {
    std::string_view in, text;
  } cases[] = {
      {"a.example. 300 IN A 192.0.2.1", "a.example.\t300\tIN\tA\t192.0.2.1"},
      {"a.example.\t300\tIN\tA\t192.0.2.1 ; note", "a.example.\t300\tIN\tA\t192.0.2.1"},
      {"www 60 IN AAAA 2001:db8::1", "www.\t60\tIN\tAAAA\t2001:db8::1"},
      {"A.Example. 0 in cname B.Example.", "A.Example.\t0\tIN\tCNAME\tB.Example."},
      {"a.example. 300 IN TXT \"a b\" c", "a.example.\t300\tIN\tTXT\t\"a b\" \"c\""},
      {"a.example. 300 IN SOA ns. host. ( 1 2 3 4 5 )", "a.example.\t300\tIN\tSOA\tns. host. 1 2 3 4 5"},
      {"a.example. 300 IN TYPE65280 \\# 2 abcd", "a.example.\t300\tIN\tTYPE65280\t\\# 2 abcd"},
      {"a.example. 300 IN TYPE1 \\# 4 c0000201", "a.example.\t300\tIN\tA\t192.0.2.1"},
      {"a.example. 300 CLASS42 A 192.0.2.1", "a.example.\t300\tCLASS42\tA\t192.0.2.1"},
      {"a.example. 300 IN NSEC b.example. A", "a.example.\t300\tIN\tNSEC\tb.example. A"},
      {"a\\ b.example. 4294967295 IN A 192.0.2.1", "a\\032b.example.\t4294967295\tIN\tA\t192.0.2.1"},
  };
  for (const Case& c : cases) {
    Record r = MustParse(c.in);
    ASSERT_FALSE(r.IsNull()) << c.in;
    EXPECT_EQ(r.Text(), c.text) << c.in;
    Record again = MustParse(r.Text());
    EXPECT_EQ(again.Text(), c.text) << c.in;
  }
}

// What the library itself prints for a name, or for a whole record.
std::string LibraryText(char* raw) {
  // The library's strings are released with std::free, as record.cc does; the trailing newline and
  // space it adds are trimmed so the result compares with Text.
  std::string text = raw != nullptr ? raw : "";
  std::free(raw);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Plain A, AAAA and CNAME records are written without the library; every
// text, name and target must still be exactly the library's.
TEST(RecordTest, TextOwnerAndTargetAreTheLibrarys) {
  const std::string longLabel(63, 'x');
  // The inputs mix names that take the direct path (letters, digits, '-', '_', the root) with ones
  // that need the library: escaped dots and blanks, "*", a byte above 127, class CH, an MX record
  // and the generic form.
  for (std::string_view in : {
           "a.example. 300 IN A 192.0.2.1",
           "Mixed-Case_x.Example.COM. 0 IN A 0.0.0.0",
           ". 4294967295 IN A 255.255.255.255",
           "a.example. 2147483648 IN AAAA ::",
           "a.example. 1 IN AAAA ::ffff:192.0.2.1",
           "a.example. 1 IN AAAA 2001:db8:0:0:1:0:0:1",
           "a.example. 1 IN AAAA fe80::1:2:3:4",
           "a.example. 60 IN CNAME .",
           "a.example. 60 IN CNAME b-1.cdn_x.example.",
           "a\\.b.example. 60 IN A 192.0.2.1",
           "a\\ b.example. 60 IN CNAME c\\;d.example.",
           "*.example. 60 IN A 192.0.2.1",
           "a.example. 60 IN CNAME *.example.",
           "a\\200b.example. 60 IN AAAA 2001:db8::1",
           "a.example. 60 CH A 192.0.2.1",
           "a.example. 60 IN MX 10 b.example.",
           "a.example. 60 IN TYPE1 \\# 4 c0000201",
       }) {
    Record r = MustParse(in);
    ASSERT_FALSE(r.IsNull()) << in;
    // Text must match the library's output byte for byte, whichever path produced it.
    EXPECT_EQ(r.Text(), LibraryText(ldns_rr2str_fmt(ldns_output_format_nocomments, r.raw()))) << in;
    EXPECT_EQ(r.Owner(), LibraryText(ldns_rdf2str(ldns_rr_owner(r.raw())))) << in;
    if (r.Type() == kTypeCNAME) {
      EXPECT_EQ(r.Target(), LibraryText(ldns_rdf2str(ldns_rr_rdf(r.raw(), 0)))) << in;
    }
  }
  // Two 63-byte labels sit at the label limit that AppendPlainName checks before writing a name
  // itself.
  Record longName = MustParse(longLabel + "." + longLabel + ". 60 IN A 192.0.2.1");
  EXPECT_EQ(longName.Text(), LibraryText(ldns_rr2str_fmt(ldns_output_format_nocomments, longName.raw())));
}

// The cases cover each check Parse makes before the library runs (field count, TTL, class, type
// and their generic forms), then errors the library reports for the data.
TEST(RecordTest, ParseRefusesAnythingButOneCompleteRecord) {
  struct Case {
    std::string_view in, err;
  } cases[] = {
      {"bad text", "parse record \"bad text\": missing TTL, class, type or data"},
      {"a.example. A 192.0.2.1", "parse record \"a.example. A 192.0.2.1\": missing TTL, class, type or data"},
      {"a.example. 300 IN A", "parse record \"a.example. 300 IN A\": missing TTL, class, type or data"},
      {"a.example. 300 IN A ; x", "parse record \"a.example. 300 IN A ; x\": missing TTL, class, type or data"},
      {"a.example. IN 300 A 192.0.2.1", "parse record \"a.example. IN 300 A 192.0.2.1\": bad TTL \"IN\""},
      {"a.example. 1h IN A 192.0.2.1", "parse record \"a.example. 1h IN A 192.0.2.1\": bad TTL \"1h\""},
      {"a.example. 4294967296 IN A 192.0.2.1",
       "parse record \"a.example. 4294967296 IN A 192.0.2.1\": bad TTL \"4294967296\""},
      {"a.example. 300 XX A 192.0.2.1", "parse record \"a.example. 300 XX A 192.0.2.1\": bad class \"XX\""},
      {"a.example. 300 IN BOGUS 1", "parse record \"a.example. 300 IN BOGUS 1\": bad type \"BOGUS\""},
      {"a.example. 300 IN TYPE0 \\# 0", "parse record \"a.example. 300 IN TYPE0 \\\\# 0\": bad type \"TYPE0\""},
      // Generic forms past 16 bits, signed or with junk are no types or classes.
      {"x. 60 IN TYPE652880 \\# 0", "parse record \"x. 60 IN TYPE652880 \\\\# 0\": bad type \"TYPE652880\""},
      {"x. 60 IN TYPE65536 \\# 0", "parse record \"x. 60 IN TYPE65536 \\\\# 0\": bad type \"TYPE65536\""},
      {"x. 60 IN type-1 \\# 0", "parse record \"x. 60 IN type-1 \\\\# 0\": bad type \"type-1\""},
      {"x. 60 IN TYPE1x 192.0.2.1", "parse record \"x. 60 IN TYPE1x 192.0.2.1\": bad type \"TYPE1x\""},
      {"x. 60 CLASS99999 A 192.0.2.1", "parse record \"x. 60 CLASS99999 A 192.0.2.1\": bad class \"CLASS99999\""},
      {"a.example. 300 IN A 192.0.2", "parse record \"a.example. 300 IN A 192.0.2\": syntax error, could not parse the RR's rdata"},
      {"a.example. 300 IN A 192.0.2.1 extra",
       "parse record \"a.example. 300 IN A 192.0.2.1 extra\": syntax error, superfluous text present"},
      {"a.example. 300 IN MX 10", "parse record \"a.example. 300 IN MX 10\": syntax error, value expected"},
  };
  // Each case must fail, and the message must match exactly, including the library's error text
  // with its first letter lowered.
  for (const Case& c : cases) {
    auto r = Record::Parse(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().message(), c.err);
  }
}

// Empty text, blanks and comments, even after a leading tab, give a missing record with no error,
// and its Text is "".
TEST(RecordTest, EmptyTextOrCommentGivesAMissingRecord) {
  for (std::string_view in : {"", "   ", "; just a comment", "\t;x"}) {
    auto r = Record::Parse(in);
    ASSERT_TRUE(r.has_value()) << in;
    EXPECT_TRUE(r->IsNull()) << in;
    EXPECT_EQ(r->Text(), "");
  }
}

// Owner keeps the letter case of the input. Address returns raw bytes, and Target is empty for
// every type but CNAME, even for MX, which has a name in its data.
TEST(RecordTest, FieldsAddressAndTarget) {
  Record a = MustParse("Host.Example. 120 IN A 192.0.2.7");
  EXPECT_EQ(a.Owner(), "Host.Example.");
  EXPECT_EQ(a.Type(), kTypeA);
  EXPECT_EQ(a.Class(), kClassIN);
  EXPECT_EQ(a.TTL(), 120u);
  EXPECT_EQ(a.Address(), std::string("\xc0\x00\x02\x07", 4));
  EXPECT_EQ(a.Target(), "");

  Record aaaa = MustParse("h.example. 1 IN AAAA ::1");
  // ::1 is fifteen zero bytes followed by a 1.
  EXPECT_EQ(aaaa.Address(), std::string(15, '\0') + "\x01");

  Record cname = MustParse("h.example. 1 IN CNAME Target.Example.");
  EXPECT_EQ(cname.Target(), "Target.Example.");
  EXPECT_EQ(cname.Address(), std::nullopt);

  Record mx = MustParse("h.example. 1 IN MX 10 mx.example.");
  EXPECT_EQ(mx.Target(), "");
  // A missing record has no data field, so Address gives nullopt.
  EXPECT_EQ(Record().Address(), std::nullopt);
}

TEST(RecordTest, CopiesAreIndependent) {
  Record a = MustParse("h.example. 1 IN A 192.0.2.1");
  // The copy clones the record, so setting b's TTL leaves a at 1, and resetting a to a missing
  // record leaves b whole.
  Record b = a;
  b.SetTTL(99);
  EXPECT_EQ(a.TTL(), 1u);
  EXPECT_EQ(b.TTL(), 99u);
  a = Record();
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(b.Text(), "h.example.\t99\tIN\tA\t192.0.2.1");
}

}  // namespace
}  // namespace vntl::dnsmsg
