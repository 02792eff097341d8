#include "gotmpl/strconv.h"

#include <gtest/gtest.h>

#include "gotmpl/printable_table.h"

namespace vntl::gotmpl {
namespace {

TEST(IsPrintTest, FollowsTheUnicodeCategories) {
  const struct {
    char32_t r;
    bool want;
  } cases[] = {
      {' ', true},       {'~', true},      {'\t', false},    {0x7F, false},
      {0xA0, false},     // no-break space: a space, but not the ASCII one
      {0xAD, false},     // soft hyphen: a format character
      {0xE9, true},      // é
      {0x0301, true},    // combining acute accent: a mark
      {0x0378, false},   // unassigned
      {0x061C, false},   // Arabic letter mark: a format character
      {0x200B, false},   // zero width space: a format character
      {0x2028, false},   // line separator
      {0x3000, false},   // ideographic space
      {0x4E2D, true},    // 中, inside a range the data gives by its ends
      {0xAC00, true},    {0xD7A3, true},   // first and last Hangul syllable
      {0xD800, false},   {0xDFFF, false},  // surrogates
      {0xE000, false},   // private use
      {0xFEFF, false},   // byte order mark: a format character
      {0xFFFD, true},    {0xFFFE, false},  // replacement character, non-character
      {0x1F600, true},   // 😀, a symbol
      {0x2A6DF, true},   {0x2A6E0, false}, // end of a CJK block, and past it
      {0xE0001, false},  // language tag: a format character
      {0xE0100, true},   // variation selector: a mark
      {0x10FFFF, false}, {0x110000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPrint(c.r), c.want) << std::hex << uint32_t{c.r};
}

// The binary search in IsPrint needs the generated ranges sorted, apart and
// inside Unicode.
TEST(IsPrintTest, TableRangesAreSortedAndApart) {
  ASSERT_GT(kPrintableRangeCount, 0u);
  for (size_t i = 0; i < kPrintableRangeCount; ++i) {
    const RuneRange& range = kPrintableRanges[i];
    EXPECT_LE(range.lo, range.hi) << i;
    EXPECT_LE(range.hi, char32_t{0x10FFFF}) << i;
    if (i > 0) {
      EXPECT_GT(range.lo, kPrintableRanges[i - 1].hi + 1) << i;
    }
  }
}

TEST(QuoteTest, EscapesAsGoDoes) {
  const std::string all = "a\"\\'\a\n\x01\x7f\xff\u00e9\u061c\U0001F600";
  EXPECT_EQ(Quote(all), R"("a\"\\'\a\n\x01\x7f\xffé\u061c😀")");
  EXPECT_EQ(QuoteToASCII(all), R"("a\"\\'\a\n\x01\x7f\xff\u00e9\u061c\U0001f600")");
  EXPECT_EQ(Quote("\U000E0001"), R"("\U000e0001")");
}

TEST(QuoteTest, QuotesOneCharacter) {
  const struct {
    char32_t r;
    const char* want;
    const char* wantASCII;
  } cases[] = {
      {'a', "'a'", "'a'"},
      {'\'', R"('\'')", R"('\'')"},
      {'"', R"('"')", R"('"')"},
      {0xE9, "'é'", R"('\u00e9')"},
      {0x061C, R"('\u061c')", R"('\u061c')"},
      {0x1F600, "'😀'", R"('\U0001f600')"},
      // No character: quoted as U+FFFD.
      {0xD800, "'\uFFFD'", R"('\ufffd')"},
      {0x110000, "'\uFFFD'", R"('\ufffd')"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteRune(c.r), c.want) << std::hex << uint32_t{c.r};
    EXPECT_EQ(QuoteRuneToASCII(c.r), c.wantASCII) << std::hex << uint32_t{c.r};
  }
}

}  // namespace
}  // namespace vntl::gotmpl
