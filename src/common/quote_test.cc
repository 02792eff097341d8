#include "common/quote.h"

#include <gtest/gtest.h>

namespace vntl::common {
namespace {

TEST(QuoteTest, MatchesGoQuoting) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"\xff\xfe", R"("\xff\xfe")"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80\""},
      {"\xc2\xa0", R"("\u00a0")"},          // no-break space
      {"\xe2\x80\x8b", R"("\u200b")"},      // zero-width space
      {"\xc2\x85", R"("\u0085")"},          // C1 control
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},  // private use plane
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},    // overlong encoding
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << c.want;
  }
}

TEST(QuoteTest, EscapeControlKeepsTextOnOneLine) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"plain \"text\" with \\ as it is", R"(plain "text" with \ as it is)"},
      {"a\nb\r\n\tc", R"(a\nb\r\n\tc)"},
      {std::string("nul\0\x1b[2J\x7f", 9), R"(nul\x00\x1b[2J\x7f)"},
      {"next\xc2\x85line", R"(next\u0085line)"},                          // C1 control
      {"caf\xc3\xa9 \xe2\x80\xa8 \xc2\xa0", "caf\xc3\xa9 \xe2\x80\xa8 \xc2\xa0"},  // printed as they are
      {"\xff\xfe", R"(\xff\xfe)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControl(c.in), c.want) << c.want;
  }
}

TEST(QuoteTest, QuoteRuneUsesSingleQuotes) {
  EXPECT_EQ(QuoteRune('0'), "'0'");
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune('"'), "'\"'");
  EXPECT_EQ(QuoteRune(0), R"('\x00')");
}

}  // namespace
}  // namespace vntl::common
