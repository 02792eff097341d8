#include "safe/applescript.h"

#include <gtest/gtest.h>

namespace vntl::safe {
namespace {

TEST(AppleScriptStringTest, Quoting) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"a\tb", "\"a\tb\""},
      {"say \"hi\"\\\n", R"("say \"hi\"\\\n")"},
      {"\r\n\"\\", R"("\r\n\"\\")"},
      {"caf\xC3\xA9 \xE2\x80\x94 ok", "\"caf\xC3\xA9 \xE2\x80\x94 ok\""},
      {"bad\xFF" "byte", "\"bad\xEF\xBF\xBD" "byte\""},
      {"\" & do shell script \"rm", R"("\" & do shell script \"rm")"},
  };
  for (const Case& c : cases) EXPECT_EQ(AppleScriptString(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace vntl::safe
