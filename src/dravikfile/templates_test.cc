// The default brand's templates, rendered as the agent renders them.
#include <gtest/gtest.h>

#include "dravikfile/render.h"
#include "testing/server/server_sandbox.h"
#include "testing/temp_dir.h"

namespace vntl::dravikfile {
namespace {

// Covers all three modes with every one of the 32 on/off combinations of the five features; each
// render must succeed and begin with the header line that names its mode.
TEST(DefaultTemplatesTest, RenderInEveryModeAndFeatureCombination) {
  testing::TempDir tmp;
  // Points HOME at an empty temporary folder, since the templates build their paths under the home
  // folder.
  testing::ScopedEnv home("HOME", tmp.path().c_str());
  const brand::Config cfg = testing::DefaultBrandConfig();
  const char* names[] = {"local_cache", "log_queries", "ready_endpoint", "health_endpoint",
                         "custom_forwarders"};
  for (std::string mode : {"active", "disabled", "captive"}) {
    for (int bits = 0; bits < 32; ++bits) {
      std::map<std::string, bool> features;
      // Feature i is bit i of bits, so bits 5 (binary 00101) turns on local_cache and
      // ready_endpoint and leaves the other three off.
      for (int i = 0; i < 5; ++i) features[names[i]] = (bits >> i) & 1;
      auto out = Render(cfg, mode, features);
      ASSERT_TRUE(out.has_value()) << mode << " " << bits << ": " << out.error().message();
      EXPECT_TRUE(out->starts_with(
          "-- Knot Resolver configuration written by the Vantrel agent (mode: " + mode + ")."))
          << mode << " " << bits;
    }
  }
}

// Text from outside (a home folder, the listen value) lands in Lua strings
// escaped, so it can neither end the string nor start code of its own.
TEST(DefaultTemplatesTest, ValuesReachTheConfigurationQuoted) {
  testing::TempDir tmp;
  // The folder name holds a double quote, a newline and Lua code, so an unescaped path would end
  // the string and run os.exit.
  const std::string home = tmp.MakeDir("we\"ird\nhome') os.exit(1) --");
  testing::ScopedEnv env("HOME", home.c_str());
  brand::Config cfg = testing::DefaultBrandConfig();
  cfg.vntl_config.listen = "127.0.0.1:53\") os.exit(1) --";
  auto out = Render(cfg, "active", {{"local_cache", true}, {"log_queries", true}});
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The listen value's quote arrives backslash-escaped inside the split_host_port argument, so the
  // os.exit after it stays part of the string.
  EXPECT_NE(out->find("split_host_port(\"127.0.0.1:53\\\") os.exit(1) --\")"), std::string::npos);
  // In both the warm hosts path and the query log path, the newline from the home folder becomes
  // Lua's decimal escape \010 and the quote is backslash-escaped.
  EXPECT_NE(out->find("path = \"" + tmp.path() +
                      "/we\\\"ird\\010home') os.exit(1) --/Library/Application "
                      "Support/Vantrel/dns-cache-warm.hosts\","),
            std::string::npos);
  EXPECT_NE(out->find("path = \"" + tmp.path() +
                      "/we\\\"ird\\010home') os.exit(1) --/Library/Application "
                      "Support/Vantrel/logs/dns-queries.log\","),
            std::string::npos);
  // No raw quote followed by a real newline survives anywhere in the output.
  EXPECT_EQ(out->find("we\"ird\n"), std::string::npos);
}

}  // namespace
}  // namespace vntl::dravikfile
