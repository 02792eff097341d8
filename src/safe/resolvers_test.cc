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
      // The port is decimal 1 to 65535 and nothing else.
      {"1.1.1.1:1", false, ""},
      {"1.1.1.1:65535", false, ""},
      {"1.1.1.1:053", false, ""},
      {"[2606:4700:4700::1111]:853", false, ""},
      {"dns.example.com:0", false, R"(invalid resolver port "0")"},
      {"1.1.1.1:65536", false, R"(invalid resolver port "65536")"},
      {"1.1.1.1:999999", false, R"(invalid resolver port "999999")"},
      {"1.1.1.1:", false, R"(invalid resolver port "")"},
      {"1.1.1.1:08a", false, R"(invalid resolver port "08a")"},
      {"1.1.1.1:+53", false, R"(invalid resolver port "+53")"},
      {"1.1.1.1:-53", false, R"(invalid resolver port "-53")"},
      {"1.1.1.1: 53", false, R"(invalid resolver port " 53")"},
      {"1.1.1.1:0x35", false, R"(invalid resolver port "0x35")"},
      {"1.1.1.1:\uff15\uff13", false, R"(invalid resolver port "５３")"},
      {"1.1.1.1:5\u00a03", false, R"(invalid resolver port "5\u00a03")"},
      {"[::1]:53\u200b", true, R"(invalid resolver port "53\u200b")"},
      {"192.168.1.1:99999", true, R"(invalid resolver port "99999")"},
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

// A forwarder whose port is not a port is pruned like any other bad entry,
// so it never reaches the DNS server's configuration.
TEST(FilterResolverIPsTest, PrunesBadPorts) {
  std::vector<std::string> in = {"1.1.1.1:853", "8.8.8.8:0", "9.9.9.9:5\u00a03", "1.0.0.1:65536",
                                 "[2606:4700:4700::1111]:53", "149.112.112.112:\uff15\uff13"};
  EXPECT_EQ(FilterResolverIPs(in, false),
            (std::vector<std::string>{"1.1.1.1:853", "[2606:4700:4700::1111]:53"}));
}

}  // namespace
}  // namespace vntl::safe
