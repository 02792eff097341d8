/*
 * Table tests run ParseSockAddr on literals, then check the resulting family and the text that
 * FormatSockAddr prints back. One case is an IPv4-mapped IPv6 literal that comes back as plain
 * IPv4. A second table checks the message for each refused input.
 */
#include "platform/sock_addr.h"

#include <gtest/gtest.h>

namespace vntl::platform {
namespace {

TEST(SockAddrTest, ParsesLiteralsAndPrintsThemBack) {
  struct Case {
    const char* in;
    int family;
    const char* printed;
  } cases[] = {
      {"127.0.0.1:53", AF_INET, "127.0.0.1:53"},
      {"[::1]:853", AF_INET6, "[::1]:853"},
      {"[::ffff:1.1.1.1]:853", AF_INET, "1.1.1.1:853"},  // mapped addresses dial as IPv4
      {"[2001:db8::1]:0", AF_INET6, "[2001:db8::1]:0"},
  };
  for (const Case& c : cases) {
    Result<SockAddr> sa = ParseSockAddr(c.in);
    ASSERT_TRUE(sa.has_value()) << c.in;
    EXPECT_EQ(sa->family(), c.family);
    // Printing back checks that the port survives the htons and ntohs round trip, for example 853
    // in and 853 out.
    EXPECT_EQ(FormatSockAddr(sa->storage), c.printed);
  }
}

TEST(SockAddrTest, RefusesWhatIsNotALiteralWithAPort) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"1.1.1.1", "address 1.1.1.1: missing port in address"},
      {"1.1.1.1:dns", "unknown port"},
      {"1.1.1.1:65536", "unknown port"},
      {"1.1.1.1:", "unknown port"},
      {"dns.google:853", "host is not an IP address"},
  };
  for (const Case& c : cases) {
    Result<SockAddr> sa = ParseSockAddr(c.in);
    ASSERT_FALSE(sa.has_value()) << c.in;
    // The missing-port message comes unchanged from SplitHostPort; the other messages come from
    // ParseSockAddr itself.
    EXPECT_EQ(sa.error().message(), c.want);
  }
}

}  // namespace
}  // namespace vntl::platform
