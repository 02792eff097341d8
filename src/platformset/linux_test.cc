// The Linux set on the simulated Linux (src/testing/fakelinux), and its
// folders from the XDG environment.
#include "platformset/linux.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/test_tools.h"
#include "testing/temp_dir.h"

namespace vntl::platformset {
namespace {

using ::testing::ElementsAre;
using testing::ScopedEnv;

TEST(LinuxSetTest, FoldersFollowXDG) {
  const struct {
    const char* state;
    const char* runtime;
    const char* home;
    std::string wantSupport;
    std::string wantRuntime;
  } cases[] = {
      {"/s", "/r", "/h", "/s/vantrel", "/r/vantrel"},
      {nullptr, "/run/user/1000", "/home/ana", "/home/ana/.local/state/vantrel", "/run/user/1000/vantrel"},
      {"", "", "/home/ana", "/home/ana/.local/state/vantrel", "/home/ana/.local/state/vantrel"},
      {"relative/state", "relative/run", "/home/ana", "/home/ana/.local/state/vantrel",
       "/home/ana/.local/state/vantrel"},
  };
  for (const auto& c : cases) {
    ScopedEnv state("XDG_STATE_HOME", c.state);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    ScopedEnv home("HOME", c.home);
    PlatformSet set = Linux(platform::LinuxTools::Default(), nullptr, nullptr, nullptr);
    EXPECT_EQ(set.supportRoot, c.wantSupport);
    EXPECT_EQ(set.runtimeDir, c.wantRuntime);
  }
}

TEST(LinuxSetTest, AssemblesTheDetectedBackend) {
  testing::SimulatedLinux sim;
  sim.Set({{"nm_running", true},
           {"wifi_radio", "enabled"},
           {"connections", {{{"name", "Cafe"}, {"device", "wlan0"}, {"active", true}, {"dns", {"10.0.0.1"}}}}},
           {"devices", {{{"name", "wlan0"}, {"type", "wifi"}, {"state", "disconnected"}}}}});
  ScopedEnv state("XDG_STATE_HOME", "/s");
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/r");
  PlatformSet set = Linux(network::SimulatedLinuxTools(sim), nullptr, nullptr, nullptr);

  EXPECT_EQ(set.name, "linux");
  EXPECT_EQ(set.supportRoot, "/s/vantrel");
  EXPECT_EQ(set.runtimeDir, "/r/vantrel");
  EXPECT_THAT(set.services->ListActiveServices(), ElementsAre(network::NetworkService{"Cafe", "wlan0"}));
  EXPECT_THAT(set.dhcp->SystemDNSServers("Cafe"), ElementsAre("10.0.0.1"));
  // No route in the simulated tables; NetworkManager's Wi-Fi state counts.
  EXPECT_EQ(set.monitor->Check(brand::Config{}).Kind, "wifi_disconnected");
  // Neither helper, resolved nor nscd: nothing to flush.
  EXPECT_TRUE(set.flushDNSCache());
  EXPECT_EQ(set.opener, nullptr);
}

}  // namespace
}  // namespace vntl::platformset
