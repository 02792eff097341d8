#include "common/strings.h"

#include <gtest/gtest.h>

namespace vntl::common {
namespace {

TEST(StringsTest, TrimSpaceRemovesUnicodeWhiteSpace) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\xc2\xa0x\xe3\x80\x80", "x"},      // U+00A0 and U+3000
      {"\xe2\x80\x94", "\xe2\x80\x94"},    // an em dash is not space
      {"x\xff", "x\xff"},                  // invalid byte kept
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(StringsTest, SplitAndLines) {
  EXPECT_EQ(Split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(Lines("a\nb\r\n\nc\n"), (std::vector<std::string>{"a", "b\r", "", "c"}));
  EXPECT_EQ(Fields("  a \t b\n"), (std::vector<std::string>{"a", "b"}));
}

TEST(StringsTest, CaseFolding) {
  EXPECT_EQ(ToLower("HTTPS://Ex.COM"), "https://ex.com");
  EXPECT_TRUE(EqualFold("Example.COM.", "example.com."));
  EXPECT_FALSE(EqualFold("a", "ab"));
}

}  // namespace
}  // namespace vntl::common
