#include "gotmpl/funcs.h"

#include <string>

#include <gtest/gtest.h>

namespace vntl::gotmpl {
namespace {

TEST(LuaQuoteTest, Cases) {
  using namespace std::string_literals;
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"127.0.0.1:53", R"("127.0.0.1:53")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      // Nothing else is special inside a double-quoted literal.
      {"it's ]] [[ -- %q {}", R"("it's ]] [[ -- %q {}")"},
      {"a\nb\r\tc\x7f", R"("a\010b\013\009c\127")"},
      // A digit after an escape stays a digit of its own.
      {"\0"s "1", R"("\0001")"},
      {"\x01" "99", R"("\00199")"},
      // Non-ASCII byte by byte, valid UTF-8 or not: no-break space, U+2028,
      // a byte-order mark, a private-use character, stray bytes.
      {"\u00a0", R"("\194\160")"},
      {"\u2028", R"("\226\128\168")"},
      {"\ufeff", R"("\239\187\191")"},
      {"\U000F0000", R"("\243\176\128\128")"},
      {"\xff\xc0", R"("\255\192")"},
  };
  for (const Case& c : cases) EXPECT_EQ(LuaQuote(c.in), c.want) << c.in;
}

// Every byte comes out as printable ASCII, so no character of the value
// can end the literal, the line or a comment it sits in.
TEST(LuaQuoteTest, OutputIsOneLineOfPrintableASCII) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string q = LuaQuote(all);
  for (char ch : q) {
    const auto c = static_cast<unsigned char>(ch);
    EXPECT_TRUE(c >= ' ' && c < 0x7f) << static_cast<int>(c);
  }
  EXPECT_EQ(q.size(), 2 + 95 + 2 + 161 * 4);  // 93 as they are, " and \ doubled
}

}  // namespace
}  // namespace vntl::gotmpl
