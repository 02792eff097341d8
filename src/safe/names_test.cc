#include "safe/names.h"

#include <string>

#include <gtest/gtest.h>

namespace vntl::safe {
namespace {

std::string Label(size_t n, char c = 'a') { return std::string(n, c); }

TEST(IsDomainNameTest, Syntax) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {".", true},
      {"example.com", true},
      {"example.com.", true},
      {"Under_Score.*.example", true},
      {"sp ace@and/slash", true},  // liberal about characters
      {"", false},
      {".example.com", false},
      {"..", false},
      {"a..b", false},
      {"a.b..", false},
      {Label(63) + ".com", true},
      {Label(64) + ".com", false},
      // Wire length: each label counts its length plus one, at most 256.
      {Label(63) + "." + Label(63) + "." + Label(63) + "." + Label(63), true},
      {Label(63) + "." + Label(63) + "." + Label(63) + "." + Label(63) + ".a", false},
      // An escape counts as one octet.
      {Label(62) + "\\065.com", true},
      {Label(63) + "\\065.com", false},
      {Label(62) + "\\..com", true},
      {Label(63) + "\\..com", false},
      // A final escaped dot belongs to the label, so a dot is appended.
      {"a\\.", true},
      {"a\\\\.", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDomainName(c.name), c.valid) << c.name;
}

TEST(ValidDNSNameTest, Names) {
  std::string name253 = Label(63) + "." + Label(63) + "." + Label(63) + "." + Label(61);
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {".", true},
      {"example.com", true},
      {" Example.COM. ", true},
      {"_dmarc.example.com", true},
      {"*.example.com", true},
      {"b\xC3\xBC" "cher.example", true},
      {name253, true},
      {name253 + "a", false},
      {Label(64) + ".com", false},
      {".example.com", false},
      {"a..b", false},
      {"", false},
      {"  ", false},
      {"user@example.com", false},
      {"a b.com", false},
      {"a\tb.com", false},
      {"a/b.com", false},
      {"a\\065.com", false},
      {"a\rb.com", false},
      {"a\nb.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidDNSName(c.name), c.valid) << c.name;
}

TEST(ValidServiceNameTest, Names) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"Wi-Fi", true},
      {"USB 10/100/1000 LAN", true},
      {"Thunderbolt Ethernet Slot 1, Port 2", true},
      {"R\xC3\xA9seau sans fil", true},
      {" Wi-Fi \n", true},
      {"Wi-Fi\nsecond line", false},
      {"Wi-Fi\rx", false},
      {std::string("Wi\0Fi", 5), false},
      {"", false},
      {" \t ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidServiceName(c.name), c.valid) << c.name;
}

}  // namespace
}  // namespace vntl::safe
