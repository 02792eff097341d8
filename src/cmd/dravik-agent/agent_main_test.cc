// Runs the built agent as users do: a fresh home folder, brand.yaml in one
// of the places the agent looks, and the command line under test.
#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include "brand/brand_fixture.h"
#include "cmd/dravik-agent/agent_main.h"
#include "common/file.h"
#include "platform/process.h"

namespace vntl::agent {
namespace {

platform::RunResult RunAgent(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::Run(argv, platform::RunOptions::SeparateOutput());
}

platform::RunResult RunAgent(const std::vector<std::string>& args) { return RunAgent(DRAVIK_AGENT, args); }

// The system-wide brand.yaml of an installed product must not leak into
// these tests: hide /usr/local/etc/vantrel in a private mount namespace.
void HideSystemBrand() {
  if (!common::Exists("/usr/local/etc/vantrel")) return;
  ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "needs the test namespace of scripts/test";
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  ASSERT_EQ(mount("tmpfs", "/usr/local/etc/vantrel", "tmpfs", 0, nullptr), 0);
}

const char kUsage[] =
    "  -brand string\n"
    "    \tpath to brand.yaml (default: platform path from install)\n"
    "  -dry-run\n"
    "    \tvalidate config and print resolved paths, then exit\n";

TEST(AgentMainTest, DryRunPrintsTheResolvedConfiguration) {
  brand::BrandHome home;
  home.WriteBrand("product: {display_name: Vantrel Test}\ntray: {enabled: true, platforms: [darwin]}\n");
  platform::RunResult o = RunAgent({"-dry-run"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "display_name=Vantrel Test\n"
                   "vntl_configfile_path=" + home.support() + "/VNTLConfigfile\n"
                   "tray_enabled=true\n");
}

TEST(AgentMainTest, BrandFlagIsIgnored) {
  brand::BrandHome home;
  home.WriteBrand("product: {display_name: Mine}\n");
  std::string other = home.dir().WriteFile("other.yaml", "product: {display_name: Other}\n");
  platform::RunResult o = RunAgent({"-brand", other, "-dry-run"});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.err, "ignoring -brand flag; set VNTL_ALLOW_CUSTOM_BRAND=1 to override in development\n");
  EXPECT_TRUE(o.out.starts_with("display_name=Mine\n")) << o.out;
  // An empty value says nothing.
  o = RunAgent({"-brand=", "-dry-run"});
  EXPECT_EQ(o.err, "");
}

TEST(AgentMainTest, HelpAndBadFlags) {
  brand::BrandHome home;
  platform::RunResult help = RunAgent({"-h"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out, "");
  EXPECT_EQ(help.err, std::string("Usage of ") + DRAVIK_AGENT + ":\n" + kUsage);
  EXPECT_EQ(RunAgent({"-help"}).exit_code, 0);

  platform::RunResult bad = RunAgent({"-verbose"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err, std::string("flag provided but not defined: -verbose\nUsage of ") + DRAVIK_AGENT + ":\n" + kUsage);
  platform::RunResult missing = RunAgent({"-brand"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_TRUE(missing.err.starts_with("flag needs an argument: -brand\nUsage of ")) << missing.err;
}

TEST(AgentMainTest, MissingConfigurationNamesTheUserPath) {
  HideSystemBrand();
  brand::BrandHome home;
  platform::RunResult o = RunAgent({"-dry-run"});
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "brand config: read brand config: open " + home.support() +
                       "/brand.yaml: no such file or directory\n");
}

TEST(AgentMainTest, TrayMustBeEnabledForDarwin) {
  brand::BrandHome home;
  home.WriteBrand("tray: {enabled: true, platforms: [Darwin, macos]}\n");
  platform::RunResult dry = RunAgent({"-dry-run"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_TRUE(dry.out.ends_with("tray_enabled=false\n")) << dry.out;
  platform::RunResult run = RunAgent({});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "agent: tray not enabled on this platform\n");
}

TEST(AgentMainTest, BundleConfigurationWins) {
  brand::BrandHome home;
  home.WriteBrand("product: {display_name: User}\n");
  // A copy of the agent inside an app bundle reads the bundle's brand.yaml.
  std::string exe = home.dir().WriteFile("Vantrel.app/Contents/MacOS/VantrelAgent",
                                         *common::ReadFile(DRAVIK_AGENT), 0755);
  home.dir().WriteFile("Vantrel.app/Contents/MacOS/Vantrel", "x", 0755);
  std::string bundled = home.dir().WriteFile("Vantrel.app/Contents/Resources/brand.yaml",
                                             "product: {display_name: Bundled}\n");
  EXPECT_EQ(bundleBrandPathFor(exe), bundled);
  platform::RunResult o = RunAgent(exe, {"-dry-run"});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_TRUE(o.out.starts_with("display_name=Bundled\n")) << o.out;
}

TEST(AgentMainTest, BrandSearchOrder) {
  HideSystemBrand();
  brand::BrandHome home;
  // Outside a bundle the folder two levels up is looked at, names unchecked.
  std::string exe = home.dir().WriteFile("opt/bin/agent", "x", 0755);
  EXPECT_EQ(bundleBrandPathFor(exe), "");
  std::string beside = home.dir().WriteFile("opt/Resources/brand.yaml", "");
  EXPECT_EQ(bundleBrandPathFor(exe), beside);

  const std::string user = home.support() + "/brand.yaml";
  EXPECT_EQ(defaultBrandPath(), user);  // none exists: the user's path
  home.WriteBrand("");
  EXPECT_EQ(defaultBrandPath(), user);
}

}  // namespace
}  // namespace vntl::agent
