#include "safe/rebind.h"

#include <gtest/gtest.h>

namespace vntl::safe {
namespace {

using platform::IPAddr;

TEST(IsRebindIPTest, Classes) {
  struct Case {
    const char* ip;
    bool rebind;
  } cases[] = {
      {"127.0.0.1", true},        {"::1", true},
      {"::ffff:10.0.0.1", true},  {"169.254.1.1", true},
      {"fe80::1", true},          {"224.0.0.251", true},
      {"ff02::fb", true},         {"ff01::1", true},
      {"239.1.2.3", true},        {"0.0.0.0", true},
      {"::", true},               {"10.0.0.1", true},
      {"172.16.5.4", true},       {"192.168.1.1", true},
      {"fd00::1", true},          {"100.64.0.1", true},
      {"100.127.255.255", true},  {"198.18.0.1", true},
      {"198.19.255.255", true},   {"100.63.255.255", false},
      {"100.128.0.0", false},     {"198.17.0.1", false},
      {"198.20.0.1", false},      {"172.32.0.1", false},
      {"8.8.8.8", false},         {"255.255.255.255", false},
      {"192.0.2.1", false},       {"240.0.0.1", false},
      {"2001:4860:4860::8888", false}, {"2001:db8::1", false},
  };
  for (const Case& c : cases) {
    auto ip = IPAddr::Parse(c.ip);
    ASSERT_TRUE(ip) << c.ip;
    EXPECT_EQ(IsRebindIP(*ip), c.rebind) << c.ip;
  }
}

TEST(IsRebindIPTest, AbsentAddressIsRebinding) { EXPECT_TRUE(IsRebindIP(IPAddr())); }

}  // namespace
}  // namespace vntl::safe
