/*
 * Checks that parsing accepts standard IP text and yields canonical text, and that it refuses
 * malformed or decorated text. Also checks that mapped IPv6 equals IPv4, that the absent address
 * is in no class, and that sample addresses land in the right classes and IPv4 prefixes.
 */
#include "platform/ip_addr.h"

#include <gtest/gtest.h>

namespace vntl::platform {
namespace {

TEST(IPAddrTest, ParseGivesCanonicalText) {
  struct Case {
    const char* text;
    const char* canonical;
    bool is4;
  } cases[] = {
      {"0.0.0.0", "0.0.0.0", true},
      {"192.168.1.10", "192.168.1.10", true},
      {"255.255.255.255", "255.255.255.255", true},
      {"::ffff:10.0.0.1", "10.0.0.1", true},
      {"::FFFF:0a00:0001", "10.0.0.1", true},
      {"0:0:0:0:0:ffff:1.0.0.1", "1.0.0.1", true},
      {"::", "::", false},
      {"::1", "::1", false},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1", false},
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", false},
      {"2001:0db8::0001", "2001:db8::1", false},
      {"fe80::", "fe80::", false},
      {"::1.2.3.4", "::102:304", false},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0", false},
      {"2606:4700:4700::1111", "2606:4700:4700::1111", false},
  };
  for (const Case& c : cases) {
    auto ip = IPAddr::Parse(c.text);
    ASSERT_TRUE(ip) << c.text;
    EXPECT_EQ(ip->String(), c.canonical) << c.text;
    EXPECT_EQ(ip->Is4(), c.is4) << c.text;
  }
}

// Covers surrounding spaces, short and long dotted forms, leading zeros, brackets, zones, prefix
// lengths, a second "::", an over-long group and misplaced IPv4 tails.
TEST(IPAddrTest, ParseRefusesOtherText) {
  const char* cases[] = {
      "",           " 1.2.3.4",     "1.2.3.4 ",      "1.2.3",          "1.2.3.4.5",
      "1.2.3.256",  "01.2.3.4",     "1.2.3.04",      "1..3.4",         "a.b.c.d",
      "localhost",  "[::1]",        "fe80::1%eth0",  "10.0.0.0/8",     ":::",
      "1::2::3",    "12345::",      "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8::", "::1:",
      "1:2:3:4:5:6:1.2.3.4:5", "1:2:3:4:5:6:7:1.2.3.4", "::ffff:1.2.3",   "g::1",
  };
  for (const char* text : cases) EXPECT_FALSE(IPAddr::Parse(text)) << text;
}

TEST(IPAddrTest, MappedFormIsTheSameValueAsIPv4) {
  EXPECT_EQ(*IPAddr::Parse("::ffff:8.8.8.8"), *IPAddr::Parse("8.8.8.8"));
  EXPECT_EQ(IPAddr::From4({8, 8, 8, 8}), *IPAddr::Parse("8.8.8.8"));
  EXPECT_EQ(IPAddr::From4({8, 8, 8, 8}).As4(), (IPAddr::Bytes4{8, 8, 8, 8}));
  // The absent address and "::" share all-zero bytes and differ only in valid_, so they must not
  // compare equal.
  EXPECT_FALSE(IPAddr() == *IPAddr::Parse("::"));
}

TEST(IPAddrTest, AbsentAddressIsInNoClass) {
  IPAddr absent;
  EXPECT_FALSE(absent.IsValid());
  EXPECT_FALSE(absent.Is4());
  EXPECT_EQ(absent.String(), "<nil>");
  EXPECT_FALSE(absent.IsUnspecified() || absent.IsLoopback() || absent.IsPrivate() ||
               absent.IsLinkLocalUnicast() || absent.IsLinkLocalMulticast() || absent.IsMulticast());
}

TEST(IPAddrTest, Classes) {
  enum Class { kUnspecified = 1, kLoopback = 2, kPrivate = 4, kLinkLocal = 8, kLLMulticast = 16, kMulticast = 32 };
  struct Case {
    const char* text;
    int classes;
  } cases[] = {
      {"0.0.0.0", kUnspecified},
      {"::", kUnspecified},
      {"127.255.0.1", kLoopback},
      {"::ffff:127.0.0.1", kLoopback},
      {"::1", kLoopback},
      {"10.255.255.255", kPrivate},
      {"172.16.0.1", kPrivate},
      {"172.31.255.255", kPrivate},
      {"172.32.0.1", 0},
      {"192.168.0.1", kPrivate},
      {"fc00::1", kPrivate},
      {"fdff::1", kPrivate},
      {"fe00::1", 0},
      {"169.254.1.1", kLinkLocal},
      {"fe80::1", kLinkLocal},
      {"febf::1", kLinkLocal},
      {"fec0::1", 0},
      {"224.0.0.251", kLLMulticast | kMulticast},
      {"224.0.1.1", kMulticast},
      {"239.255.255.255", kMulticast},
      {"240.0.0.1", 0},
      {"ff02::1", kLLMulticast | kMulticast},
      {"ff12::1", kLLMulticast | kMulticast},
      {"ff01::1", kMulticast},
      {"8.8.8.8", 0},
      {"2001:4860:4860::8888", 0},
  };
  for (const Case& c : cases) {
    IPAddr ip = *IPAddr::Parse(c.text);
    // Builds the same bit set from the address, so one comparison reports any class that is
    // wrongly set or missing.
    int got = (ip.IsUnspecified() ? kUnspecified : 0) | (ip.IsLoopback() ? kLoopback : 0) |
              (ip.IsPrivate() ? kPrivate : 0) | (ip.IsLinkLocalUnicast() ? kLinkLocal : 0) |
              (ip.IsLinkLocalMulticast() ? kLLMulticast : 0) | (ip.IsMulticast() ? kMulticast : 0);
    EXPECT_EQ(got, c.classes) << c.text;
  }
}

TEST(IPAddrTest, In4) {
  IPAddr ip = *IPAddr::Parse("100.127.255.255");
  // With bits 10 the top ten bits are compared: the second bytes 127 and 64 both start with binary
  // 01, while 128 starts with 10.
  EXPECT_TRUE(ip.In4({100, 64, 0, 0}, 10));
  EXPECT_FALSE(ip.In4({100, 128, 0, 0}, 10));
  // A zero-bit prefix matches any IPv4 address, but never an IPv6 one, as the next line checks.
  EXPECT_TRUE(ip.In4({0, 0, 0, 0}, 0));
  EXPECT_FALSE(IPAddr::Parse("::1")->In4({0, 0, 0, 0}, 0));
}

}  // namespace
}  // namespace vntl::platform
