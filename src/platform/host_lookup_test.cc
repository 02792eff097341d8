#include "platform/host_lookup.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

namespace vntl::platform {
namespace {

std::vector<std::string> Texts(const std::vector<IPAddr>& addrs) {
  std::vector<std::string> out;
  for (const IPAddr& a : addrs) out.push_back(a.String());
  return out;
}

TEST(LookupHostTest, LiteralsReturnThemselves) {
  auto v4 = LookupHost("192.0.2.1");
  ASSERT_TRUE(v4) << v4.error().message();
  EXPECT_EQ(Texts(*v4), std::vector<std::string>{"192.0.2.1"});
  auto v6 = LookupHost("2001:db8::1");
  ASSERT_TRUE(v6) << v6.error().message();
  EXPECT_EQ(Texts(*v6), std::vector<std::string>{"2001:db8::1"});
}

TEST(LookupHostTest, HostsFileNameHasNoDuplicates) {
  auto addrs = LookupHost("localhost");
  ASSERT_TRUE(addrs) << addrs.error().message();
  std::vector<std::string> texts = Texts(*addrs);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "127.0.0.1"), 1);
}

TEST(LookupHostTest, EmptyNameDoesNotExist) {
  auto r = LookupHost("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "lookup : no such host");
}

TEST(LookupHostTest, ErrorTexts) {
  struct Case {
    int code;
    int err;
    const char* want;
  } cases[] = {
      {EAI_NONAME, 0, "lookup example.test: no such host"},
      {EAI_NODATA, 0, "lookup example.test: no such host"},
      {EAI_AGAIN, 0, "lookup example.test: Temporary failure in name resolution"},
      {EAI_SYSTEM, ECONNREFUSED, "lookup example.test: connection refused"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookupError("example.test", c.code, c.err).message(), c.want);
  }
}

TEST(LookupHostTest, SystemHostLookupIsLookupHost) {
  auto r = SystemHostLookup()("10.1.2.3");
  ASSERT_TRUE(r);
  EXPECT_EQ(Texts(*r), std::vector<std::string>{"10.1.2.3"});
}

}  // namespace
}  // namespace vntl::platform
