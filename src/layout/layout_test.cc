#include "layout/layout.h"

#include <gtest/gtest.h>

#include "obf/obf.h"
#include "testing/temp_dir.h"

namespace vntl::layout {
namespace {

using testing::ScopedEnv;

const common::OS mac = common::OS::kDarwin;
const common::OS lx = common::OS::kLinux;

TEST(LayoutTest, InstallFolders) {
  EXPECT_EQ(LocalPrefix(), "/usr/local");
  // The macOS installer's obfuscated paths lie below the same prefix.
  EXPECT_EQ(obf::D(obf::kInstalledExecutablesDir), LocalPrefix() + "/bin");
  EXPECT_EQ(LinuxProgramFolders(), (std::vector<std::string>{"/usr/lib/vantrel", "/usr/local/lib/vantrel"}));
  EXPECT_EQ(SystemProgramFolders(mac),
            (std::vector<std::string>{"/usr/local/bin", "/usr/local/libexec", "/usr/local/libexec/vantrel"}));
  EXPECT_EQ(SystemProgramFolders(lx), (std::vector<std::string>{"/usr/bin", "/usr/local/bin", "/usr/lib/vantrel",
                                                                 "/usr/local/lib/vantrel"}));
  EXPECT_EQ(SystemBrandFolders(mac), std::vector<std::string>{"/usr/local/etc/vantrel"});
  EXPECT_EQ(SystemBrandFolders(lx), (std::vector<std::string>{"/etc/vantrel", "/usr/local/etc/vantrel"}));
}

TEST(LayoutTest, MacFoldersFollowHome) {
  ScopedEnv home("HOME", "/Users/tester/"), state("XDG_STATE_HOME", "/s"), run("XDG_RUNTIME_DIR", "/r");
  const std::string support = "/Users/tester/Library/Application Support/Vantrel";
  EXPECT_EQ(SupportRoot(mac), support);
  EXPECT_EQ(RuntimeRoot(mac), support);  // no runtime folder on macOS
  EXPECT_EQ(UserBrandFile(mac), support + "/brand.yaml");
  ScopedEnv none("HOME", nullptr);
  EXPECT_EQ(SupportRoot(mac), "Library/Application Support/Vantrel");  // stays relative
}

// Linux keeps state under the XDG state folder, the lock and socket under
// the runtime folder and the user's brand under the configuration folder;
// relative XDG values are ignored, as the XDG rules say.
TEST(LayoutTest, LinuxFoldersFollowXDG) {
  struct Case {
    const char* home;
    const char* state;
    const char* runtime;
    const char* config;
    std::string support, runtime_root, config_home;
  } cases[] = {
      {"/home/pat", "", "", "", "/home/pat/.local/state/vantrel", "/home/pat/.local/state/vantrel",
       "/home/pat/.config"},
      {"/home/pat", "/var/st/", "/run/user/1000", "/cfg//x/", "/var/st/vantrel", "/run/user/1000/vantrel",
       "/cfg/x"},
      {"/home/pat", "rel/state", "rel/run", "rel/cfg", "/home/pat/.local/state/vantrel",
       "/home/pat/.local/state/vantrel", "/home/pat/.config"},
      // Without a home folder the defaults stay relative.
      {"", "", "/run/user/0", "", ".local/state/vantrel", "/run/user/0/vantrel", ".config"},
      {"", "/st", "", "/c", "/st/vantrel", "/st/vantrel", "/c"},
  };
  for (const Case& c : cases) {
    ScopedEnv home("HOME", c.home), state("XDG_STATE_HOME", c.state), run("XDG_RUNTIME_DIR", c.runtime),
        config("XDG_CONFIG_HOME", c.config);
    SCOPED_TRACE(std::string(c.home) + "|" + c.state + "|" + c.runtime + "|" + c.config);
    EXPECT_EQ(SupportRoot(lx), c.support);
    EXPECT_EQ(RuntimeRoot(lx), c.runtime_root);
    EXPECT_EQ(ConfigHome(), c.config_home);
    EXPECT_EQ(UserBrandFile(lx), c.config_home + "/vantrel/brand.yaml");
    EXPECT_EQ(AutostartEntry(), c.config_home + "/autostart/vantrel.desktop");
  }
}

// Another user's folders follow the same defaults, whatever our own
// environment says.
TEST(LayoutTest, AnotherUsersFolders) {
  ScopedEnv state("XDG_STATE_HOME", "/s"), config("XDG_CONFIG_HOME", "/c"), run("XDG_RUNTIME_DIR", "/r");
  UserFolders pat = DefaultUserFolders("/home/pat/", 1000);
  EXPECT_EQ(pat.autostartEntry, "/home/pat/.config/autostart/vantrel.desktop");
  EXPECT_EQ(pat.supportRoot, "/home/pat/.local/state/vantrel");
  EXPECT_EQ(pat.runtimeRoot, "/run/user/1000/vantrel");
  ScopedEnv home("HOME", "/home/pat"), noState("XDG_STATE_HOME", nullptr), noConfig("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(SupportRoot(lx), pat.supportRoot);
  EXPECT_EQ(AutostartEntry(), pat.autostartEntry);
}

TEST(LayoutTest, BundleShape) {
  EXPECT_EQ(BundleResources("/Applications/V.app"), "/Applications/V.app/Contents/Resources");
  EXPECT_EQ(BundleExecutables("/Applications/V.app/"), "/Applications/V.app/Contents/MacOS");
  struct Case {
    const char* executable;
    const char* root;       // BundleRootOf
    const char* resources;  // ResourcesBeside
  } cases[] = {
      {"/Applications/V.app/Contents/MacOS/Agent", "/Applications/V.app", "/Applications/V.app/Contents/Resources"},
      // Outside a bundle there is no root, but Resources is still looked
      // for two levels up.
      {"/usr/local/bin/dravik-agent", "", "/usr/local/Resources"},
      {"/x/Contents/bin/agent", "", "/x/Contents/Resources"},
      {"/x/Other/MacOS/agent", "", "/x/Other/Resources"},
      {"/agent", "", "/Resources"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BundleRootOf(c.executable), c.root) << c.executable;
    EXPECT_EQ(ResourcesBeside(c.executable), c.resources) << c.executable;
  }
}

}  // namespace
}  // namespace vntl::layout
