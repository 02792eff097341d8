/*
 * Checks that IsLocalName matches whole labels, ignoring letter case and the final dot. It also
 * checks that LocalZones holds only fully qualified, lower-case, unique names, each of which
 * counts as local itself.
 */
#include "dravikfile/local_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vntl::dravikfile {
namespace {

// The false cases include "atest" and "mylocalhost", since a match must start after a dot. 15 and
// 32 fall outside the listed 16..31 range, and "in-addr.arpa" and "arpa" sit above the listed
// zones; "" and "." match nothing.
TEST(LocalNamesTest, IsLocalNameMatchesWholeLabelsOfTheZones) {
  const struct {
    const char* name;
    bool local;
  } cases[] = {
      {"localhost", true},
      {"LocalHost.", true},
      {"printer.local", true},
      {"a.b.invalid.", true},
      {"health.vantrel.invalid", true},
      {"host1.test", true},
      {"xyz.onion", true},
      {"nas.home.arpa", true},
      {"1.1.168.192.in-addr.arpa", true},
      {"5.0.16.172.in-addr.arpa.", true},
      {"5.0.31.172.in-addr.arpa.", true},
      {"4.3.2.10.in-addr.arpa", true},
      {"1.0.254.169.in-addr.arpa", true},
      {"1.0.0.127.in-addr.arpa", true},
      {"9.9.64.100.in-addr.arpa", true},
      {"1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.e.f.ip6.arpa", true},
      {"1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.c.e.f.ip6.arpa", false},
      {"0.d.f.ip6.arpa", true},
      // Not below a local zone: public names that only look alike.
      {"example.com", false},
      {"atest", false},
      {"test.example.com", false},
      {"local.example", false},
      {"mylocalhost", false},
      {"5.0.15.172.in-addr.arpa", false},
      {"5.0.32.172.in-addr.arpa", false},
      {"9.9.128.100.in-addr.arpa", false},
      {"1.1.1.1.in-addr.arpa", false},
      {"in-addr.arpa", false},
      {"arpa", false},
      {"", false},
      {".", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalName(c.name), c.local) << c.name;
}

TEST(LocalNamesTest, ZonesAreFullyQualifiedLowerCaseAndUnique) {
  std::set<std::string> seen;
  for (const std::string& z : LocalZones()) {
    EXPECT_TRUE(z.ends_with('.')) << z;
    for (char c : z) EXPECT_FALSE(c >= 'A' && c <= 'Z') << z;
    EXPECT_TRUE(seen.insert(z).second) << z;
    // Each zone must match itself, not only the names below it, so the exact-name lookup is
    // covered too.
    EXPECT_TRUE(IsLocalName(z)) << z;
  }
}

}  // namespace
}  // namespace vntl::dravikfile
