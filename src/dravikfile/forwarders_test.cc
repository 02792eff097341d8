/*
 * Tests the forwarder formatting in both modes. TLS lines need a known resolver name and move port
 * 53 or an empty port to 853; plain lines default to 53 and bracket IPv6 hosts. The first bad
 * entry fails the whole list. The helpers that split an entry and build the TLS address are also
 * checked directly, as is the size and pairing of the resolver name table.
 */
#include "dravikfile/forwarders.h"

#include <gtest/gtest.h>

namespace vntl::dravikfile {
namespace {

using Lines = std::vector<std::string>;

// Cases cover the default port, 53 mapped to 853, an explicit port kept, an empty port after the
// colon, blank and padded entries, kept duplicates, URLs trimmed and passed through, and an empty
// list giving an empty list.
TEST(FormatForwardUpstreamsTest, DNSOverTLSLines) {
  const struct {
    Lines in;
    Lines want;
  } cases[] = {
      {{"1.1.1.1", "8.8.8.8"},
       {"tls://1.1.1.1:853%cloudflare-dns.com", "tls://8.8.8.8:853%dns.google"}},
      {{"9.9.9.9:53", "1.0.0.1:8853"},
       {"tls://9.9.9.9:853%dns.quad9.net", "tls://1.0.0.1:8853%cloudflare-dns.com"}},
      {{"149.112.112.112", "8.8.4.4:"},
       {"tls://149.112.112.112:853%dns.quad9.net", "tls://8.8.4.4:853%dns.google"}},
      {{" 1.1.1.1 ", "", "  "}, {"tls://1.1.1.1:853%cloudflare-dns.com"}},
      {{"1.1.1.1", "1.1.1.1"},
       {"tls://1.1.1.1:853%cloudflare-dns.com", "tls://1.1.1.1:853%cloudflare-dns.com"}},
      {{"tls://dns.example", " https://dns.example/dns-query "},
       {"tls://dns.example", "https://dns.example/dns-query"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    auto got = FormatForwardUpstreams(c.in, false);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(FormatForwardUpstreamsTest, PlainLines) {
  auto got = FormatForwardUpstreams({"192.168.1.1", "10.0.0.1:5353", "2001:db8::1",
                                     "[2001:db8::2]:5353", "203.0.113.9", "tls://1.1.1.1"},
                                    true);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, (Lines{"192.168.1.1:53", "10.0.0.1:5353", "[2001:db8::1]:53",
                         "[2001:db8::2]:5353", "203.0.113.9:53", "tls://1.1.1.1"}));
}

TEST(FormatForwardUpstreamsTest, FailsOnTheFirstBadEntry) {
  const struct {
    Lines in;
    bool plain;
    const char* want;
  } cases[] = {
      {{"1.1.1.1", "203.0.113.9", "198.51.100.1"}, false,
       "unknown DoT resolver 203.0.113.9: SNI mapping required"},
      {{"2001:db8::1"}, false, "unknown DoT resolver 2001:db8::1: SNI mapping required"},
      {{"[2001:db8::1]"}, true, "address [2001:db8::1]: missing port in address"},
      {{"1.1.1.1", "[::1"}, true, "address [::1: missing ']' in address"},
  };
  for (const auto& c : cases) {
    auto got = FormatForwardUpstreams(c.in, c.plain);
    ASSERT_FALSE(got.has_value()) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(SplitHostPortTest, SplitsOnlyWhenAPortCanBeThere) {
  EXPECT_EQ(splitHostPort("1.1.1.1")->port, "53");
  EXPECT_EQ(splitHostPort("1.1.1.1:5353")->port, "5353");
  EXPECT_EQ(splitHostPort("::1")->host, "::1");
  EXPECT_EQ(splitHostPort("[::1]:53")->host, "::1");
  auto empty = splitHostPort("");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "empty host");
}

// A host holding ':' is bracketed, giving "[2606:4700::1111]:853".
TEST(DotHostPortTest, UsesTheTLSPortForNoneAndPlainDNS) {
  EXPECT_EQ(dotHostPort("1.1.1.1", ""), "1.1.1.1:853");
  EXPECT_EQ(dotHostPort("1.1.1.1", "53"), "1.1.1.1:853");
  EXPECT_EQ(dotHostPort("1.1.1.1", "443"), "1.1.1.1:443");
  EXPECT_EQ(dotHostPort("2606:4700::1111", "53"), "[2606:4700::1111]:853");
}

// Six entries, two per provider, each pair mapping to one name.
TEST(ResolverServerNamesTest, BothAddressesOfAProviderShareItsName) {
  const auto& names = ResolverServerNames();
  EXPECT_EQ(names.size(), 6u);
  EXPECT_EQ(names.at("1.1.1.1"), names.at("1.0.0.1"));
  EXPECT_EQ(names.at("8.8.8.8"), names.at("8.8.4.4"));
  EXPECT_EQ(names.at("9.9.9.9"), names.at("149.112.112.112"));
}

}  // namespace
}  // namespace vntl::dravikfile
