#include "common/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vntl {
namespace {

const Error ErrSentinel("sentinel");

TEST(ErrorTest, WrapPrintsPrefixAndKeepsCauseReachable) {
  Error inner = Error::Wrap("read brand config", ErrSentinel);
  Error outer = Error::Wrap("brand", inner);
  EXPECT_EQ(outer.message(), "brand: read brand config: sentinel");
  EXPECT_TRUE(outer.Is(ErrSentinel));
  EXPECT_TRUE(outer.Is(inner));
  ASSERT_NE(outer.Cause(), nullptr);
  EXPECT_EQ(outer.Cause()->message(), "read brand config: sentinel");
}

TEST(ErrorTest, IsComparesIdentityNotText) {
  Error lookalike("sentinel");
  EXPECT_FALSE(lookalike.Is(ErrSentinel));
  Error copy = ErrSentinel;
  EXPECT_TRUE(copy.Is(ErrSentinel));
}

TEST(ErrorTest, SystemErrorsReadLikeTheSystem) {
  struct Case {
    const char* op;
    const char* path;
    int err;
    const char* want;
  } cases[] = {
      {"open", "/x", ENOENT, "open /x: no such file or directory"},
      {"mkdir", "/etc/a", EACCES, "mkdir /etc/a: permission denied"},
      {"dial", "", ECONNREFUSED, "dial: connection refused"},
  };
  for (const Case& c : cases) {
    Error e = Error::Sys(c.op, c.path, c.err);
    EXPECT_EQ(e.message(), c.want);
    EXPECT_EQ(Error::Wrap("outer", e).Errno(), c.err);
  }
}

TEST(ErrorTest, ResultCarriesError) {
  auto parse = [](bool ok) -> Result<int> {
    if (!ok) return Failf("unsupported rcode {}", 2);
    return 7;
  };
  EXPECT_EQ(*parse(true), 7);
  EXPECT_EQ(parse(false).error().message(), "unsupported rcode 2");
  EXPECT_EQ(fmt::format("brand config: {}", parse(false).error()), "brand config: unsupported rcode 2");
}

}  // namespace
}  // namespace vntl
