// The macOS set as a whole: its tool table, the time limits, the
// assembly, and one uninstall through the real helper on the simulated Mac.
#include "platformset/darwin.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file.h"
#include "platformset/darwin_dialogs.h"
#include "platformset/test_darwin.h"

namespace vntl::platformset {
namespace {

using testing::ScopedEnv;
using testing::SimulatedMac;

// Collects the address of every path-like field in one fixed order, so index i names the same
// field in two tables built differently.
std::vector<const std::string*> Paths(const platform::DarwinTools& t) {
  std::vector<const std::string*> paths = {&t.networkConfig, &t.ipconfig, &t.ifconfig, &t.route, &t.defaults,
                                           &t.sudo, &t.privilegedHelper, &t.cacheFlush, &t.signal, &t.fileOpen,
                                           &t.open, &t.launchControl, &t.appleScript, &t.codesign,
                                           &t.installedExecutables, &t.installedAppBundle};
  // The Wi-Fi targets come last and are collected by address too, so the deep links are compared
  // along with the real paths.
  for (const std::string& target : t.wifiSettings) paths.push_back(&target);
  return paths;
}

TEST(DarwinToolsTest, RootedTableMovesEveryFixedPathBelowTheRoot) {
  const platform::DarwinTools plain = platform::DarwinTools::Default();
  const platform::DarwinTools rooted = platform::DarwinTools::RootedAt("/t/root");
  // Both lists come from Paths, so their sizes match and each pair of entries is one field seen
  // before and after rooting.
  std::vector<const std::string*> before = Paths(plain), after = Paths(rooted);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    const std::string& was = *before[i];
    // A deep link is not a file path, so rooting must leave it unchanged.
    if (was.starts_with("x-apple.")) {
      EXPECT_EQ(*after[i], was);  // a deep link is no path
    } else if (was.starts_with("/")) {
      EXPECT_EQ(*after[i], "/t/root" + was);
    } else {
      EXPECT_TRUE(after[i]->starts_with("/t/root/")) << was << " became " << *after[i];
      EXPECT_EQ(after[i]->substr(after[i]->rfind('/') + 1), was);
    }
  }
  // The order here is the order the opener tries the targets in.
  EXPECT_EQ(plain.wifiSettings,
            (std::vector<std::string>{"x-apple.systempreferences:com.apple.wifi-settings-extension",
                                      "x-apple.systempreferences:com.apple.preference.network?Wi-Fi",
                                      "/System/Library/PreferencePanes/Network.prefPane"}));
}

TEST(DarwinTest, AssemblesTheSetOverTheTable) {
  SimulatedMac mac;
  // HOME is fixed so that the support root below is a known folder under it.
  ScopedEnv home("HOME", "/Users/pat");
  mac.AddService("Wi-Fi", "en0");
  mac.SetActiveInterface("en0", {"192.168.1.20"});
  // The set is built over the simulated tool table, so every tool it runs is recorded by the
  // simulated Mac.
  PlatformSet set = Darwin(SimulatedDarwinTools(mac), {});
  EXPECT_EQ(set.name, "darwin");
  EXPECT_EQ(set.supportRoot, "/Users/pat/Library/Application Support/Vantrel");
  EXPECT_EQ(set.runtimeDir, set.supportRoot);
  // Every member must be present, because the calls below go through them.
  ASSERT_TRUE(set.dhcp && set.services && set.monitor && set.opener && set.loginItem && set.dialogs);
  EXPECT_EQ(set.services->ListActiveServices(), (std::vector<network::NetworkService>{{"Wi-Fi", "en0"}}));
  EXPECT_TRUE(set.loginItem->Ensure());  // no bundle: nothing to do

  // Without an installed privileged helper the flush falls back to the
  // unelevated tools.
  mac.ClearCalls();
  EXPECT_TRUE(set.flushDNSCache());
  // The flush runs the cache tool and then sends HUP to the resolver, in this order and with
  // nothing else.
  EXPECT_EQ(mac.Calls(), (std::vector<SimulatedMac::Call>{{"dscacheutil", "-flushcache"},
                                                          {"killall", "-HUP", "mDNSResponder"}}));
}

// The uninstall helper's test build, installed where the product puts it,
// is found, verified and run with administrator rights, and removes the
// simulated installation.
TEST(DarwinTest, UninstallsThroughTheRealHelper) {
  // Installing and removing files under the simulated root needs root rights, so the test stops
  // here when it lacks them.
  ASSERT_EQ(::geteuid(), 0u) << "runs as root inside the test namespace";
  SimulatedMac mac;
  std::string helper = mac.InstallUninstallHelper("usr/local/bin/vntl-uninstall-helper");
  // The agent files give the helper something to remove; the checks at the end prove it removed
  // them.
  std::string agent = mac.dir().WriteFile("root/usr/local/bin/dravik-agent", "x", 0755);
  mac.dir().WriteFile("root/Applications/Vantrel.app/Contents/MacOS/dravik-agent", "x", 0755);
  // The simulated desktop answers the confirm dialog with the Uninstall button, so
  // ConfirmUninstall returns true.
  SimulatedMac::Desktop user;
  user.button = "Uninstall";
  mac.SetDesktop(user);
  PlatformSet set = Darwin(SimulatedDarwinTools(mac), {});

  ASSERT_TRUE(set.dialogs->ConfirmUninstall("Vantrel"));
  std::optional<std::string> found = set.dialogs->LocateUninstallHelper();
  ASSERT_EQ(found, helper);
  // The helper's output is shown when the run fails, so a failure says why.
  platform::RunResult r = set.dialogs->RunUninstallHelper(*found);
  EXPECT_TRUE(r.ok()) << r.out;
  EXPECT_EQ(r.out, "Vantrel service removed. Config left at " + mac.root() +
                       "/usr/local/etc/vantrel (remove manually if desired).\n");
  EXPECT_FALSE(common::Exists(agent));
  EXPECT_FALSE(common::Exists(mac.root() + "/Applications/Vantrel.app"));
  // The helper also removes itself.
  EXPECT_FALSE(common::Exists(helper));
}

}  // namespace
}  // namespace vntl::platformset
