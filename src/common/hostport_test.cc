#include "common/hostport.h"

#include <gtest/gtest.h>

namespace vntl::common {
namespace {

TEST(HostPortTest, SplitsLikeNetworkAddresses) {
  struct Case {
    const char* in;
    const char* host;
    const char* port;
  } cases[] = {
      {"127.0.0.1:53", "127.0.0.1", "53"},  {"[::1]:53", "::1", "53"},   {":53", "", "53"},
      {"localhost:", "localhost", ""},      {"[fe80::1%en0]:853", "fe80::1%en0", "853"},
      {".:53", ".", "53"},                  {"[::]:53", "::", "53"},
  };
  for (const Case& c : cases) {
    auto hp = SplitHostPort(c.in);
    ASSERT_TRUE(hp.has_value()) << c.in;
    EXPECT_EQ(hp->host, c.host);
    EXPECT_EQ(hp->port, c.port);
  }
}

TEST(HostPortTest, RefusesMalformedAddresses) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"localhost", "address localhost: missing port in address"},
      {"::1", "address ::1: too many colons in address"},
      {"1.1.1.1:53:1", "address 1.1.1.1:53:1: too many colons in address"},
      {"[::1]", "address [::1]: missing port in address"},
      {"[::1]x:53", "address [::1]x:53: missing port in address"},
      {"[::1:53", "address [::1:53: missing ']' in address"},
      {"a]:53", "address a]:53: unexpected ']' in address"},
      {"[a]:[53", "address [a]:[53: unexpected '[' in address"},
  };
  for (const Case& c : cases) {
    auto hp = SplitHostPort(c.in);
    ASSERT_FALSE(hp.has_value()) << c.in;
    EXPECT_EQ(hp.error().message(), c.want);
  }
}

TEST(HostPortTest, JoinBracketsIPv6) {
  EXPECT_EQ(JoinHostPort("::1", "53"), "[::1]:53");
  EXPECT_EQ(JoinHostPort("127.0.0.1", "53"), "127.0.0.1:53");
}

}  // namespace
}  // namespace vntl::common
