// Runs the built agent as users do on this system: a fresh home folder,
// brand.yaml in one of the places the agent looks, and the command line
// under test. The macOS behaviour runs in-process through MainFor.
#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include "brand/test_fixture.h"
#include "cmd/dravik-agent/agent_main.h"
#include "common/file.h"
#include "platform/process.h"
#include "testing/build_tree.h"

namespace vntl::agent {
namespace {

// The program under test, in this build tree.
std::string AgentPath() { return testing::BuildTreePath(DRAVIK_AGENT); }

platform::RunResult RunAgent(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::Run(argv, platform::RunOptions::SeparateOutput());
}

platform::RunResult RunAgent(const std::vector<std::string>& args) { return RunAgent(AgentPath(), args); }

// MainFor on macOS, in this process, with its output captured.
platform::RunResult RunMac(const std::vector<std::string>& args) {
  char *out = nullptr, *err = nullptr;
  size_t out_len = 0, err_len = 0;
  FILE* o = open_memstream(&out, &out_len);
  FILE* e = open_memstream(&err, &err_len);
  platform::RunResult r;
  // Only dry runs go through here: the controller never starts.
  auto noPlatform = [](const brand::Config&) {
    ADD_FAILURE() << "the agent asked for a platform set";
    return platformset::PlatformSet{};
  };
  r.exitCode = MainFor("dravik-agent", args, o, e, common::OS::kDarwin, noPlatform);
  std::fclose(o);
  std::fclose(e);
  r.out.assign(out, out_len);
  r.err.assign(err, err_len);
  std::free(out);
  std::free(err);
  return r;
}

// The system-wide brand.yaml of an installed product must not leak into
// these tests: hide the system folders in a private mount namespace.
void HideSystemBrand() {
  static bool hidden = false;
  if (hidden) return;
  ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "needs the test namespace of scripts/test";
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  for (const char* dir : {"/etc/vantrel", "/usr/local/etc/vantrel"}) {
    if (common::Exists(dir)) {
      ASSERT_EQ(mount("tmpfs", dir, "tmpfs", 0, nullptr), 0) << dir;
    }
  }
  hidden = true;
}

// A home folder as on Linux: brand.yaml in ~/.config/vantrel naming two
// system programs as the installed executables, state in ~/.local/state.
class LinuxHome {
 public:
  LinuxHome()
      : home_env_("HOME", dir_.path().c_str()), state_env_("XDG_STATE_HOME", ""), config_env_("XDG_CONFIG_HOME", "") {}

  const testing::TempDir& dir() const { return dir_; }
  std::string brand() const { return dir_.Path(".config/vantrel/brand.yaml"); }
  std::string state() const { return dir_.Path(".local/state/vantrel"); }
  std::string WriteBrand(std::string_view rest) const {
    return dir_.WriteFile(".config/vantrel/brand.yaml",
                          "paths:\n  linux: {dns_binary: /usr/bin/true, agent_binary: /usr/bin/env}\n" +
                              std::string(rest));
  }

 private:
  testing::TempDir dir_;
  testing::ScopedEnv home_env_, state_env_, config_env_;
};

// On Linux -brand is accepted and not offered: it never chooses the file.
const char kUsage[] =
    "  -dry-run\n"
    "    \tvalidate config and print resolved paths, then exit\n"
    "  -version\n"
    "    \tprint the version and exit\n";

TEST(AgentMainTest, DryRunPrintsTheValuesOfThisSystem) {
  HideSystemBrand();
  LinuxHome home;
  home.WriteBrand("product: {display_name: Vantrel Test}\ntray: {enabled: true, platforms: [darwin, linux]}\n");
  platform::RunResult o = RunAgent({"-dry-run"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.err, "brand config: reading " + home.brand() + "\n");
  EXPECT_EQ(o.out, "display_name=Vantrel Test\n"
                   "vntl_configfile_path=" + home.state() + "/VNTLConfigfile\n"
                   "tray_enabled=true\n");
}

// Only the first brand file that exists is read; the user hears which, and
// once when their own file is passed over.
TEST(AgentMainTest, SaysWhichBrandFileItReads) {
  LinuxHome home;
  EXPECT_EQ(linuxBrandNotes(home.brand()), "brand config: reading " + home.brand() + "\n");
  EXPECT_EQ(linuxBrandNotes("/etc/vantrel/brand.yaml"), "brand config: reading /etc/vantrel/brand.yaml\n");
  home.WriteBrand("product: {display_name: Mine}\n");
  EXPECT_EQ(linuxBrandNotes(home.brand()), "brand config: reading " + home.brand() + "\n");
  EXPECT_EQ(linuxBrandNotes("/etc/vantrel/brand.yaml"),
            "brand config: reading /etc/vantrel/brand.yaml\n"
            "brand config: " + home.brand() + " is not read: the system-wide /etc/vantrel/brand.yaml comes first "
            "(it decides which programs run with privileges)\n");
}

TEST(AgentMainTest, DryRunOnMacOS) {
  brand::BrandHome home;
  home.WriteBrand("product: {display_name: Vantrel Test}\ntray: {enabled: true, platforms: [darwin]}\n");
  platform::RunResult o = RunMac({"-dry-run"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "display_name=Vantrel Test\n"
                   "vntl_configfile_path=" + home.support() + "/VNTLConfigfile\n"
                   "tray_enabled=true\n");
}

TEST(AgentMainTest, BrandFlagIsIgnored) {
  HideSystemBrand();
  LinuxHome home;
  home.WriteBrand("product: {display_name: Mine}\n");
  std::string other = home.dir().WriteFile("other.yaml", "product: {display_name: Other}\n");
  platform::RunResult o = RunAgent({"-brand", other, "-dry-run"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.err, "ignoring -brand flag: the brand configuration is the first of /etc/vantrel/brand.yaml, "
                   "/usr/local/etc/vantrel/brand.yaml, " + home.brand() + " that exists\n"
                   "brand config: reading " + home.brand() + "\n");
  EXPECT_TRUE(o.out.starts_with("display_name=Mine\n")) << o.out;
  // An empty value says nothing of the flag.
  o = RunAgent({"-brand=", "-dry-run"});
  EXPECT_EQ(o.err, "brand config: reading " + home.brand() + "\n");
  // The Mac names its own places.
  brand::BrandHome mac;
  mac.WriteBrand("product: {display_name: Mac}\n");
  platform::RunResult onMac = RunMac({"-brand", other, "-dry-run"});
  EXPECT_EQ(onMac.err, "ignoring -brand flag; set VNTL_ALLOW_CUSTOM_BRAND=1 to override in development\n");
  EXPECT_TRUE(onMac.out.starts_with("display_name=Mac\n")) << onMac.out;
}

TEST(AgentMainTest, HelpAndBadFlags) {
  for (const char* flag : {"-h", "-help", "--help"}) {
    platform::RunResult help = RunAgent({flag});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, "");
    // A paragraph saying what the agent is, then the flags.
    const std::string usage = std::string("\n\nUsage of ") + AgentPath() + ":\n" + kUsage;
    EXPECT_TRUE(help.err.starts_with("dravik-agent keeps a local DNS server running on the loopback address,"))
        << help.err;
    EXPECT_TRUE(help.err.ends_with(usage)) << help.err;
    EXPECT_NE(help.err.find("vntlctl shows and clicks the menu."), std::string::npos) << help.err;
    EXPECT_EQ(help.err.find("scripts/run"), std::string::npos);
  }
  platform::RunResult version = RunAgent({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "dravik-agent 1.14.4\n");

  platform::RunResult bad = RunAgent({"-verbose"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err, std::string("flag provided but not defined: -verbose\nUsage of ") + AgentPath() + ":\n" + kUsage);
  platform::RunResult missing = RunAgent({"-brand"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(missing.err.starts_with("flag needs an argument: -brand\nUsage of ")) << missing.err;
}

TEST(AgentMainTest, MissingConfigurationNamesTheUserPath) {
  HideSystemBrand();
  {
    LinuxHome home;
    platform::RunResult o = RunAgent({"-dry-run"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "brand config: reading " + home.brand() + "\n"
                     "brand config: read brand config: open " + home.brand() + ": no such file or directory\n");
  }
  brand::BrandHome home;
  platform::RunResult o = RunMac({"-dry-run"});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "brand config: read brand config: open " + home.support() +
                       "/brand.yaml: no such file or directory\n");
}

TEST(AgentMainTest, TrayMustBeEnabledForThisSystem) {
  HideSystemBrand();
  {
    LinuxHome home;
    home.WriteBrand("tray: {enabled: true, platforms: [darwin, Linux]}\n");
    platform::RunResult dry = RunAgent({"-dry-run"});
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_TRUE(dry.out.ends_with("tray_enabled=false\n")) << dry.out;
    platform::RunResult run = RunAgent({});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "brand config: reading " + home.brand() + "\nagent: tray not enabled on this platform\n");
  }
  brand::BrandHome home;
  home.WriteBrand("tray: {enabled: true, platforms: [Darwin, macos, linux]}\n");
  platform::RunResult dry = RunMac({"-dry-run"});
  EXPECT_EQ(dry.exitCode, 0);
  EXPECT_TRUE(dry.out.ends_with("tray_enabled=false\n")) << dry.out;
  platform::RunResult run = RunMac({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "agent: tray not enabled on this platform\n");
}

TEST(AgentMainTest, BundleBrandOnlyOnMacOS) {
  HideSystemBrand();
  LinuxHome home;
  home.WriteBrand("product: {display_name: User}\n");
  // A copy of the agent inside an app bundle: on macOS its brand.yaml is
  // the bundle's; Linux has no bundles and reads the user's.
  std::string exe = home.dir().WriteFile("Vantrel.app/Contents/MacOS/VantrelAgent",
                                         *common::ReadFile(AgentPath()), 0755);
  std::string bundled = home.dir().WriteFile("Vantrel.app/Contents/Resources/brand.yaml",
                                             "product: {display_name: Bundled}\n");
  EXPECT_EQ(bundleBrandPathFor(exe), bundled);
  platform::RunResult o = RunAgent(exe, {"-dry-run"});
  EXPECT_EQ(o.err, "brand config: reading " + home.brand() + "\n");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_TRUE(o.out.starts_with("display_name=User\n")) << o.out;
}

TEST(AgentMainTest, BrandSearchOrder) {
  HideSystemBrand();
  brand::BrandHome mac;
  // Outside a bundle the folder two levels up is looked at, names unchecked.
  std::string exe = mac.dir().WriteFile("opt/bin/agent", "x", 0755);
  EXPECT_EQ(bundleBrandPathFor(exe), "");
  std::string beside = mac.dir().WriteFile("opt/Resources/brand.yaml", "");
  EXPECT_EQ(bundleBrandPathFor(exe), beside);

  const std::string user = mac.support() + "/brand.yaml";
  EXPECT_EQ(defaultBrandPathFor(common::OS::kDarwin), user);  // none exists: the user's path
  mac.WriteBrand("");
  EXPECT_EQ(defaultBrandPathFor(common::OS::kDarwin), user);
  EXPECT_EQ(brandSearchPaths(common::OS::kDarwin),
            (std::vector<std::string>{user, "/usr/local/etc/vantrel/brand.yaml",
                                      "C:\\ProgramData\\Vantrel\\brand.yaml"}));

  LinuxHome home;
  EXPECT_EQ(defaultBrandPathFor(common::OS::kLinux), home.brand());
  testing::ScopedEnv config("XDG_CONFIG_HOME", home.dir().Path("cfg").c_str());
  EXPECT_EQ(defaultBrandPathFor(common::OS::kLinux), home.dir().Path("cfg/vantrel/brand.yaml"));

  // On Linux the system's files come before the user's.
  EXPECT_EQ(brandSearchPaths(common::OS::kLinux),
            (std::vector<std::string>{"/etc/vantrel/brand.yaml", "/usr/local/etc/vantrel/brand.yaml",
                                      home.dir().Path("cfg/vantrel/brand.yaml")}));
}

}  // namespace
}  // namespace vntl::agent
