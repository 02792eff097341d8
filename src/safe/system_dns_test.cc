#include "safe/system_dns.h"

#include <gtest/gtest.h>

namespace vntl::safe {
namespace {

TEST(PublicResolverAllowListTest, Contents) {
  EXPECT_EQ(PublicResolverAllowList(),
            (std::vector<std::string>{"1.1.1.1", "1.0.0.1", "8.8.8.8", "8.8.4.4", "9.9.9.9", "149.112.112.112"}));
}

TEST(ValidatePrivhelperDNSTest, Verdicts) {
  struct Case {
    const char* server;
    const char* want;  // "" for success
  } cases[] = {
      {"127.0.0.1", ""},
      {"127.0.0.53", ""},
      {"192.168.1.1", ""},
      {"10.1.2.3", ""},
      {"172.31.0.1", ""},
      {"1.1.1.1", ""},
      {" 149.112.112.112 ", ""},
      {"::ffff:1.0.0.1", ""},
      {"172.32.0.1", "DNS server 172.32.0.1 is not allowed"},
      {"169.254.1.1", "DNS server 169.254.1.1 is not allowed"},
      {"100.64.0.1", "DNS server 100.64.0.1 is not allowed"},
      {"208.67.222.222", "DNS server 208.67.222.222 is not allowed"},
      {"::ffff:8.8.4.5", "DNS server 8.8.4.5 is not allowed"},
      {"::1", "invalid DNS server"},
      {"2606:4700:4700::1111", "invalid DNS server"},
      {"dns.google", "invalid DNS server"},
      {"1.1.1.1:53", "invalid DNS server"},
      {"", "invalid DNS server"},
      {"  ", "invalid DNS server"},
  };
  for (const Case& c : cases) {
    auto r = ValidatePrivhelperDNS(c.server);
    if (*c.want == '\0') {
      EXPECT_TRUE(r) << c.server << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.server;
      EXPECT_EQ(r.error().message(), c.want);
    }
  }
}

TEST(FilterSystemDNSIPsTest, KeepsTrimmedAllowedEntriesWithDuplicates) {
  std::vector<std::string> in = {" 8.8.8.8 ", "", "fe80::1", "8.8.8.8", "208.67.222.222", "192.168.1.1"};
  EXPECT_EQ(FilterSystemDNSIPs(in), (std::vector<std::string>{"8.8.8.8", "8.8.8.8", "192.168.1.1"}));
  EXPECT_TRUE(FilterSystemDNSIPs({" ", "::1"}).empty());
}

TEST(ValidateSystemDNSServersTest, FirstFailureIsReturned) {
  EXPECT_EQ(ValidateSystemDNSServers({}).error().message(), "at least one DNS server required");
  EXPECT_EQ(ValidateSystemDNSServers({"1.1.1.1", "208.67.222.222", "::1"}).error().message(),
            "DNS server 208.67.222.222 is not allowed");
  EXPECT_EQ(ValidateSystemDNSServers({"1.1.1.1", " "}).error().message(), "invalid DNS server");
  EXPECT_TRUE(ValidateSystemDNSServers({"127.0.0.1", "8.8.8.8"}));
}

TEST(ValidDNSIPv4Test, Texts) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"10.0.0.1", true},  {" 192.168.1.254\n", true}, {"::ffff:10.0.0.1", true}, {"::1", false},
      {"fe80::1", false},  {"router.local", false},     {"", false},                {"10.0.0.256", false},
      {"010.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidDNSIPv4(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace vntl::safe
