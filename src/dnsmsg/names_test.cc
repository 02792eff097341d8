/*
 * Table tests of IsFqdn and Fqdn on the same inputs, and of TypeMnemonic on named and unnamed type
 * numbers.
 */
#include "dnsmsg/names.h"

#include <gtest/gtest.h>

namespace vntl::dnsmsg {
namespace {

TEST(NamesTest, FqdnAppendsADotUnlessTheLastOneIsUnescaped) {
  struct Case {
    std::string_view in, want;
    bool fqdn;
  } cases[] = {
      {"", ".", false},
      {".", ".", true},
      {"example.com", "example.com.", false},
      {"Example.COM.", "Example.COM.", true},
      {"a\\.", "a\\..", false},     // the dot is part of the label
      {"a\\\\.", "a\\\\.", true},   // an escaped backslash, then a real dot
      {"a\\\\\\.", "a\\\\\\..", false},
  };
  // With three backslashes before the last dot the count is odd, so the dot is escaped and Fqdn
  // adds another one.
  for (const Case& c : cases) {
    EXPECT_EQ(IsFqdn(c.in), c.fqdn) << c.in;
    EXPECT_EQ(Fqdn(c.in), c.want) << c.in;
  }
}

TEST(NamesTest, TypeMnemonicIsEmptyForTypesWithoutAName) {
  struct Case {
    uint16_t type;
    std::string_view want;
  } cases[] = {
      {1, "A"}, {5, "CNAME"}, {28, "AAAA"}, {65, "HTTPS"}, {255, "ANY"},
      {0, ""},  {54, ""},     {65280, ""},  {65535, ""},
  };
  // Unnamed numbers such as 54 must give "" whatever spelling the library returns for them.
  for (const Case& c : cases) EXPECT_EQ(TypeMnemonic(c.type), c.want) << c.type;
}

}  // namespace
}  // namespace vntl::dnsmsg
