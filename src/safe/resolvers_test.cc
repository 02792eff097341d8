#include "safe/resolvers.h"

#include <gtest/gtest.h>

namespace vntl::safe {
namespace {

TEST(ValidateResolverIPTest, Verdicts) {
  struct Case {
    const char* resolver;
    bool allow_private;
    const char* want;  // "" for success
  } cases[] = {
      {"", false, "empty resolver"},
      {" \t", true, "empty resolver"},
      {"1.1.1.1", false, ""},
      {" 1.1.1.1:853 ", false, ""},
      {"[2606:4700:4700::1111]:853", false, ""},
      {"2606:4700:4700::1111", false, ""},
      {"192.168.1.1", false, "resolver 192.168.1.1 is not a public address"},
      {"192.168.1.1:53", false, "resolver 192.168.1.1 is not a public address"},
      {"192.168.1.1", true, ""},
      {"192.168.1.1:53", true, ""},
      {"[::1]:53", false, "resolver ::1 is not a public address"},
      {"::ffff:10.0.0.1", false, "resolver 10.0.0.1 is not a public address"},
      {"0:0:0:0:0:0:0:1", false, "resolver ::1 is not a public address"},
      {"dns.example.com", false, ""},
      {"dns.example.com:853", false, ""},
      {"bad..name", false, R"(invalid resolver "bad..name")"},
      {"bad..name:53", false, R"(invalid resolver "bad..name")"},
      {".lead:53", true, R"(invalid resolver ".lead")"},
      // A scheme makes the text a host name; the address is not looked at.
      {"https://10.0.0.1", false, ""},
      {"tls://10.0.0.1:853", false, ""},
  };
  for (const Case& c : cases) {
    auto r = ValidateResolverIP(c.resolver, c.allow_private);
    if (*c.want == '\0') {
      EXPECT_TRUE(r) << c.resolver << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.resolver;
      EXPECT_EQ(r.error().message(), c.want);
    }
  }
}

TEST(FilterResolverIPsTest, KeepsTrimmedPassingEntriesInOrder) {
  std::vector<std::string> in = {" 192.168.1.1 ", "", " 9.9.9.9:53", "dns.example", "1.1.1.1 "};
  EXPECT_EQ(FilterResolverIPs(in, false), (std::vector<std::string>{"9.9.9.9:53", "dns.example", "1.1.1.1"}));
  EXPECT_EQ(FilterResolverIPs(in, true),
            (std::vector<std::string>{"192.168.1.1", "9.9.9.9:53", "dns.example", "1.1.1.1"}));
  EXPECT_TRUE(FilterResolverIPs({"", "10.0.0.1", "a..b"}, false).empty());
}

}  // namespace
}  // namespace vntl::safe
