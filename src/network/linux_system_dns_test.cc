// The agent's side of system DNS on Linux, on the simulated Linux
// (src/testing/fakelinux): backend detection, the checks before the
// helper, the helper's command line through sudo, and the cache flush.
#include "network/linux_system_dns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/linux_detect.h"
#include "network/linux_networkmanager.h"
#include "network/linux_resolvconf.h"
#include "network/linux_resolved.h"
#include "network/test_tools.h"

namespace vntl::network {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;

// True when DetectLinuxBackend returns an object of type Backend for these tools.
template <class Backend>
bool Detects(const platform::LinuxTools& tools) {
  return dynamic_cast<Backend*>(DetectLinuxBackend(tools).get()) != nullptr;
}

// Detection runs again after each change to the simulated machine. With nothing set it picks
// resolv.conf; with resolved's socket it picks resolved; with NetworkManager also running it picks
// NetworkManager, the only one of the three that knows Wi-Fi.
TEST(DetectLinuxBackendTest, NetworkManagerThenResolvedThenResolvConf) {
  testing::SimulatedLinux sim;
  platform::LinuxTools tools = SimulatedLinuxTools(sim);
  EXPECT_TRUE(Detects<LinuxResolvConf>(tools));
  EXPECT_FALSE(DetectLinuxBackend(tools)->KnowsWiFi());
  sim.WriteFile("run/systemd/resolve/io.systemd.Resolve", "");
  EXPECT_TRUE(Detects<LinuxResolved>(tools));
  EXPECT_FALSE(DetectLinuxBackend(tools)->KnowsWiFi());
  sim.Update([](json& st) { st["nm_running"] = true; });
  EXPECT_TRUE(Detects<LinuxNetworkManager>(tools));
  EXPECT_TRUE(DetectLinuxBackend(tools)->KnowsWiFi());
}

class LinuxDHCPTest : public ::testing::Test {
 protected:
  // sim_ is declared before tools_, so the simulation is built before tools_ are taken from it.
  LinuxDHCPTest() : tools_(SimulatedLinuxTools(sim_)) {
    sim_.Set({{"nm_running", true},
              {"connections",
               {{{"name", "Wired"}, {"device", "eth0"}, {"active", true}, {"dns", json::array()}},
                {{"name", "Cafe"}, {"device", "wlan0"}, {"active", true}, {"dns", {"10.0.0.1"}}}}},
              {"devices",
               {{{"name", "eth0"}, {"type", "ethernet"}, {"dhcp_dns", {"192.168.1.1"}}},
                {{"name", "wlan0"}, {"type", "wifi"}, {"dhcp_dns", {"172.16.0.1"}}}}}});
    // The backend is detected once, after the state is set, so dhcp_ keeps NetworkManager for the
    // whole test even if the state changes later.
    dhcp_ = std::make_unique<LinuxDHCP>(tools_, DetectLinuxBackend(tools_));
  }

  // Writes a helper that always succeeds; tools_.privilegedHelper has to name the file written
  // here for the chmod to make it runnable.
  void InstallHelper() { sim_.WriteFile("vntl-privileged-helper", "#!/bin/sh\nexit 0\n"); ::chmod(tools_.privilegedHelper.c_str(), 0755); }

  testing::SimulatedLinux sim_;
  platform::LinuxTools tools_;
  std::unique_ptr<LinuxDHCP> dhcp_;
};

TEST_F(LinuxDHCPTest, ReadsThroughTheBackend) {
  // wlan0 is NetworkManager's Wi-Fi device, so it is the Wi-Fi interface and Cafe, its active
  // connection, is the service; DHCPServers("") then reads wlan0's servers.
  EXPECT_EQ(dhcp_->WiFiInterface(), "wlan0");
  EXPECT_EQ(dhcp_->WiFiServiceName(), "Cafe");
  EXPECT_THAT(dhcp_->DHCPServers(""), ElementsAre("172.16.0.1"));
  EXPECT_THAT(dhcp_->DHCPServers("eth0"), ElementsAre("192.168.1.1"));
  EXPECT_THAT(dhcp_->SystemDNSServers("Cafe"), ElementsAre("10.0.0.1"));
  EXPECT_THAT(LinuxLocalDNS(DetectLinuxBackend(tools_)).ListActiveServices(),
              ElementsAre(NetworkService{"Wired", "eth0"}, NetworkService{"Cafe", "wlan0"}));
}

TEST_F(LinuxDHCPTest, WithoutWiFiTheRoutedInterfaceStandsIn) {
  // With wlan0 retyped as ethernet there is no Wi-Fi device and no route table yet, so the first
  // active service, Wired on eth0, stands in.
  sim_.Update([](json& st) { st["devices"][1]["type"] = "ethernet"; });
  EXPECT_EQ(dhcp_->WiFiInterface(), "eth0");  // the first active service's
  sim_.WriteFile("proc/net/route",
                 "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                 "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
  // The default route via wlan0 now wins over the active services, and its service is Cafe.
  EXPECT_EQ(dhcp_->WiFiInterface(), "wlan0");
  EXPECT_EQ(dhcp_->WiFiServiceName(), "Cafe");
}

TEST_F(LinuxDHCPTest, ChangesAreCheckedBeforeAnyProcessRuns) {
  // The helper is installed so that only the checks can stop a case.
  InstallHelper();
  const struct {
    std::string service;
    std::vector<std::string> servers;
    const char* want;
  } cases[] = {
      {"Wi\nred", {"127.0.0.1"}, "invalid network service name"},
      {"  ", {"127.0.0.1"}, "invalid network service name"},
      {"Wired", {}, "at least one DNS server required"},
      {"Wired", {"127.0.0.1", " "}, "invalid DNS server"},
      {"Wired", {"203.0.113.5"}, "DNS server 203.0.113.5 is not allowed"},
  };
  for (const auto& c : cases) {
    Result<void> r = dhcp_->SetSystemDNSServers(c.service, c.servers);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
  Result<void> r = dhcp_->RestoreDHCPDNS("Wi\rred");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid network service name");
  // No sudo call at all shows that every refusal came from the checks, before any process ran.
  EXPECT_THAT(sim_.CallsOf("sudo"), IsEmpty());
}

TEST_F(LinuxDHCPTest, ChangesRunTheHelperThroughSudo) {
  // Before the helper exists, the run fails at the helper's file check with a stat error and no
  // sudo call.
  Result<void> missing = dhcp_->SetSystemDNSServers("Wired", {"127.0.0.1"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "stat " + tools_.privilegedHelper + ": no such file or directory");

  InstallHelper();
  ASSERT_TRUE(dhcp_->SetSystemDNSServers("Wired", {"127.0.0.1", "1.1.1.1"}));
  ASSERT_TRUE(dhcp_->RestoreDHCPDNS("Wired"));
  // Exactly two calls are made, since the failed run above never reached sudo.
  EXPECT_THAT(sim_.CallsOf("sudo"),
              ElementsAre(ElementsAre("sudo", "-n", tools_.privilegedHelper, "set-dns-servers", "Wired", "127.0.0.1",
                                      "1.1.1.1"),
                          ElementsAre("sudo", "-n", tools_.privilegedHelper, "restore-dhcp-dns", "Wired")));

  // sudo's own refusal is told apart from a failing helper.
  sim_.Update([](json& st) { st["sudo_password_required"] = true; });
  // sudo demanding a password counts as a refusal, reported with ErrNotPermitted rather than as a
  // helper failure.
  Result<void> refused = dhcp_->RestoreDHCPDNS("Wired");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "sudo refused the privileged helper: this user may not change the system DNS");
  EXPECT_TRUE(refused.error().Is(ErrNotPermitted));
}

TEST(LinuxFlushTest, FlushesTheResolverInUse) {
  testing::SimulatedLinux sim;
  platform::LinuxTools tools = SimulatedLinuxTools(sim);
  // nscd points at a path where no tool exists, so there is nothing to invalidate.
  tools.nscd = sim.Path("usr/sbin/nscd");
  // No helper, no resolved, no nscd: nothing to flush.
  EXPECT_TRUE(linuxFlushSystemDNSCache(tools));
  EXPECT_THAT(sim.Calls(), IsEmpty());

  sim.WriteFile("run/systemd/resolve/io.systemd.Resolve", "");
  // With resolved's socket present and a runnable nscd, the fallback flushes resolved once and
  // invalidates nscd once.
  tools.nscd = sim.ToolPath("nscd");
  EXPECT_TRUE(linuxFlushSystemDNSCache(tools));
  EXPECT_EQ(sim.Get()["resolved_flushes"], 1);
  EXPECT_EQ(sim.Get()["nscd_invalidations"], 1);

  // Through the helper when it is there: the helper does the flushing.
  sim.WriteFile("vntl-privileged-helper", "#!/bin/sh\nexit 0\n");
  ::chmod(tools.privilegedHelper.c_str(), 0755);
  EXPECT_TRUE(linuxFlushSystemDNSCache(tools));
  // There is only one sudo call in the test, since the earlier flushes found no helper and never
  // reached sudo.
  EXPECT_THAT(sim.CallsOf("sudo"), ElementsAre(ElementsAre("sudo", "-n", tools.privilegedHelper, "flush-dns-cache")));
  // The count stays at 1 because the helper succeeded, so the unprivileged fallback did not run;
  // the simulated helper itself flushes nothing.
  EXPECT_EQ(sim.Get()["resolved_flushes"], 1);
}

TEST(LinuxFlushTest, ReportsAFailedStep) {
  testing::SimulatedLinux sim;
  platform::LinuxTools tools = SimulatedLinuxTools(sim);
  // resolvectl points at a missing tool while resolved's socket exists, so the flush tries to run
  // it and fails to start it.
  tools.resolvectl = sim.ToolPath("missing-resolvectl");
  sim.WriteFile("run/systemd/resolve/io.systemd.Resolve", "");
  Result<void> r = linuxFlushResolverCache(tools);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), ::testing::StartsWith("fork/exec"));
}

}  // namespace
}  // namespace vntl::network
