#include "version/version.h"

#include <gtest/gtest.h>

namespace vntl::version {
namespace {

TEST(VersionTest, TheVariableReplacesTheBuiltInWhenNotBlank) {
  struct Case {
    const char* env;
    std::string want;
  } cases[] = {
      {nullptr, "1.14.4"},
      {"", "1.14.4"},
      {" \t\n", "1.14.4"},
      {"2.0.1", "2.0.1"},
      {"  2.0.1 beta \n", "2.0.1 beta"},
  };
  for (const Case& c : cases) EXPECT_EQ(agentVersion(c.env), c.want) << (c.env ? c.env : "unset");
}

}  // namespace
}  // namespace vntl::version
