/*
 * Checks that ReadRecordLine takes a line only when Record::Parse gives a record whose Text is
 * that same line and whose fields match. The first test compares every field for each line taken;
 * the second probes the name-length limits, where both readers must agree.
 */
#include "dnsmsg/record_line.h"

#include <gtest/gtest.h>

#include "dnsmsg/record.h"

namespace vntl::dnsmsg {
namespace {

// Every line the reader takes reads the same through the library, and its
// text form is the line itself; the lines it leaves are for the library.
TEST(RecordLineTest, ReadsExactlyTheLinesTheLibraryWrites) {
  // The refused lines include spellings the library reads but writes differently, such as a TTL
  // with a leading zero or an uncompressed IPv6 address.
  const struct {
    const char* line;
    bool read;
  } cases[] = {
      {"www.example.com.\t300\tIN\tA\t192.0.2.1", true},
      {"WWW.Example.COM.\t0\tIN\tA\t255.255.255.255", true},
      {"a-b_c.example.\t2147483647\tIN\tAAAA\t2001:db8::1", true},
      {"v6.example.\t60\tIN\tAAAA\t::ffff:192.0.2.1", true},
      {"v6.example.\t60\tIN\tAAAA\t2001:db8:0:0:1:0:0:1", false},  // the library writes 2001:db8::1:0:0:1
      {"v6.example.\t60\tIN\tAAAA\t2001:DB8::1", false},
      {"www.example.com.\t300\tIN\tCNAME\tcdn.example.net.", true},
      {"www.example.com.\t300\tIN\tCNAME\tcdn.example.net", false},
      {"www.example.com\t300\tIN\tA\t192.0.2.1", false},
      {"www.example.com. 300 IN A 192.0.2.1", false},
      {"www.example.com.\t0300\tIN\tA\t192.0.2.1", false},
      {"www.example.com.\t2147483648\tIN\tA\t192.0.2.1", false},
      {"www.example.com.\t300\tin\tA\t192.0.2.1", false},
      {"www.example.com.\t300\tCH\tA\t192.0.2.1", false},
      {"www.example.com.\t300\tIN\tA\t192.0.2.01", false},
      {"www.example.com.\t300\tIN\tA\t192.0.2.1\t", false},
      {"www.example.com.\t300\tIN\tA\t192.0.2.1 ", false},
      {"www.example.com.\t300\tIN\tA\t", false},
      {"www.example.com.\t300\tIN\tMX\t10 mail.example.com.", false},
      {"w\\.x.example.\t300\tIN\tA\t192.0.2.1", false},
      {"a..example.\t300\tIN\tA\t192.0.2.1", false},
      {".\t300\tIN\tA\t192.0.2.1", false},
      {"", false},
      {"; comment", false},
  };
  for (const auto& c : cases) {
    std::optional<RecordLine> got = ReadRecordLine(c.line);
    EXPECT_EQ(got.has_value(), c.read) << c.line;
    // Only lines that are taken are compared with the library; a refused line need not fail
    // Record::Parse.
    if (!got) continue;
    auto rr = Record::Parse(c.line);
    ASSERT_TRUE(rr.has_value() && !rr->IsNull()) << c.line;
    EXPECT_EQ(rr->Text(), c.line);
    EXPECT_EQ(rr->Owner(), got->owner) << c.line;
    EXPECT_EQ(rr->TTL(), got->ttl) << c.line;
    EXPECT_EQ(rr->Type(), got->type) << c.line;
    EXPECT_EQ(rr->Address().value_or(""), got->address) << c.line;
    EXPECT_EQ(rr->Target(), got->target) << c.line;
  }
}

TEST(RecordLineTest, LongNamesFollowTheLibrarysLimits) {
  const std::string label63(63, 'a');
  // Three 63-byte labels and one 61-byte label, each with its length byte, plus the root byte come
  // to 3*64 + 62 + 1 = 255, the wire limit.
  const std::string name = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b') + ".";  // 255 in wire form
  // An extra "x" makes 256 bytes, and a 64-byte label breaks the label limit. For each owner, the
  // reader must accept exactly when the library parses the line and writes it back unchanged.
  for (const std::string& owner : {name, "x" + name, std::string(64, 'c') + ".example."}) {
    const std::string line = owner + "\t300\tIN\tA\t192.0.2.1";
    auto rr = Record::Parse(line);
    EXPECT_EQ(ReadRecordLine(line).has_value(), rr.has_value() && !rr->IsNull() && rr->Text() == line)
        << owner.size();
  }
}

}  // namespace
}  // namespace vntl::dnsmsg
