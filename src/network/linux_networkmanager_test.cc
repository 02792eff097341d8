// The NetworkManager backend against nmcli played by the simulated Linux
// (src/testing/fakelinux), which prints nmcli's terse format.
#include "network/linux_networkmanager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/test_tools.h"

namespace vntl::network {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;

class NetworkManagerTest : public ::testing::Test {
 protected:
  NetworkManagerTest() : nm_(SimulatedLinuxTools(sim_)) {
    sim_.Set({{"nm_running", true},
              {"connections",
               {{{"name", "lo"}, {"device", "lo"}, {"type", "loopback"}, {"active", true}, {"dns", json::array()}},
                {{"name", "Home: 5 GHz"}, {"device", "wlan0"}, {"type", "802-11-wireless"}, {"active", true},
                 {"dns", json::array()}, {"ignore_auto_dns", false}},
                {{"name", "Office"}, {"device", ""}, {"active", false}, {"dns", {"10.1.1.1"}}},
                {{"name", "Wired"}, {"device", "eth0"}, {"active", true}, {"dns", {"9.9.9.9", "1.1.1.1"}},
                 {"dns6", {"2606:4700:4700::1111"}}, {"ignore_auto_dns", true}}}},
              {"devices",
               {{{"name", "wlan0"}, {"type", "wifi"}, {"state", "connected"}, {"dhcp_dns", {"192.168.1.1", "192.168.1.2"}},
                 {"dhcp6_dns", {"fd00::1"}}},
                {{"name", "eth0"}, {"type", "ethernet"}, {"state", "connected"}}}}});
  }

  testing::SimulatedLinux sim_;
  LinuxNetworkManager nm_;
};

TEST_F(NetworkManagerTest, ActiveConnectionsAreTheServices) {
  EXPECT_TRUE(networkManagerRunning(SimulatedLinuxTools(sim_)));
  // The loopback profile and the inactive one are left out; a ':' in a
  // name survives nmcli's escaping.
  EXPECT_THAT(nm_.ListActiveServices(),
              ElementsAre(NetworkService{"Home: 5 GHz", "wlan0"}, NetworkService{"Wired", "eth0"}));
  EXPECT_THAT(*nm_.ListAllServices(), ElementsAre("lo", "Home: 5 GHz", "Office", "Wired"));
}

TEST_F(NetworkManagerTest, ReadsOwnAndDHCPServers) {
  EXPECT_THAT(nm_.SystemDNSServers("Wired"), ElementsAre("9.9.9.9", "1.1.1.1", "2606:4700:4700::1111"));
  EXPECT_THAT(nm_.SystemDNSServers("Home: 5 GHz"), IsEmpty());
  EXPECT_THAT(nm_.SystemDNSServers("Nowhere"), IsEmpty());
  EXPECT_THAT(nm_.DHCPServers("wlan0"), ElementsAre("192.168.1.1", "192.168.1.2", "fd00::1"));
  EXPECT_THAT(nm_.DHCPServers("eth0"), IsEmpty());
  EXPECT_THAT(sim_.CallsOf("nmcli").back(),
              ElementsAre("nmcli", "--terse", "--fields", "DHCP4,DHCP6", "device", "show", "eth0"));
  EXPECT_THAT(nm_.NetworkServers("Home: 5 GHz"), ElementsAre("192.168.1.1", "192.168.1.2", "fd00::1"));
  EXPECT_THAT(nm_.NetworkServers("Office"), IsEmpty());  // not active: on no device
  EXPECT_THAT(nm_.HeldServers("Wired"), ElementsAre("9.9.9.9", "1.1.1.1", "2606:4700:4700::1111"));
}

// The nmcli call that modified the profile.
testing::SimulatedLinux::Call Modify(const testing::SimulatedLinux& sim) {
  for (const auto& call : sim.CallsOf("nmcli")) {
    if (call.size() > 2 && call[2] == "modify") return call;
  }
  return {};
}

TEST_F(NetworkManagerTest, SetAndRestoreChangeTheProfileAndReapplyIt) {
  // At most three, the network's own second, since glibc reads three where
  // NetworkManager writes resolv.conf; both families' automatic servers
  // off, so the list is all the connection uses.
  const std::vector<std::string> wanted = {"127.0.0.1", "1.1.1.1", "8.8.8.8", "192.168.1.1", "fd00::1"};
  EXPECT_EQ(nm_.FitServers(wanted, nm_.DHCPServers("wlan0")),
            (std::vector<std::string>{"127.0.0.1", "192.168.1.1", "1.1.1.1"}));
  ASSERT_TRUE(nm_.SetSystemDNSServers("Home: 5 GHz", wanted));
  EXPECT_THAT(Modify(sim_), ElementsAre("nmcli", "connection", "modify", "id", "Home: 5 GHz", "ipv4.dns",
                                        "127.0.0.1,192.168.1.1,1.1.1.1", "ipv4.ignore-auto-dns", "yes", "ipv6.dns", "",
                                        "ipv6.ignore-auto-dns", "yes"));
  EXPECT_THAT(sim_.CallsOf("nmcli").back(), ElementsAre("nmcli", "device", "reapply", "wlan0"));
  EXPECT_EQ(sim_.Get()["devices"][0]["applied_dns"], json({"127.0.0.1", "192.168.1.1", "1.1.1.1"}));
  EXPECT_THAT(nm_.SystemDNSServers("Home: 5 GHz"), ElementsAre("127.0.0.1", "192.168.1.1", "1.1.1.1"));

  // An IPv6 server goes to the profile's IPv6 list; the profile reads the
  // IPv4 ones first, and so does the fitted list the agent compares.
  const std::vector<std::string> v6 = {"127.0.0.1", "fd00::1", "1.1.1.1"};
  ASSERT_TRUE(nm_.SetSystemDNSServers("Home: 5 GHz", v6));
  EXPECT_THAT(nm_.SystemDNSServers("Home: 5 GHz"), ElementsAre("127.0.0.1", "1.1.1.1", "fd00::1"));
  EXPECT_EQ(nm_.FitServers(v6, nm_.DHCPServers("wlan0")), nm_.SystemDNSServers("Home: 5 GHz"));

  ASSERT_TRUE(nm_.RestoreDHCPDNS("Home: 5 GHz"));
  EXPECT_EQ(sim_.Get()["devices"][0]["applied_dns"], json({"192.168.1.1", "192.168.1.2", "fd00::1"}));
  EXPECT_THAT(nm_.SystemDNSServers("Home: 5 GHz"), IsEmpty());
}

// When the system is handed back, only the profiles the agent pointed at
// its local server are reset; one set by hand keeps its servers.
TEST_F(NetworkManagerTest, OnlyTheProfilesTheAgentSetAreHandedBack) {
  ASSERT_TRUE(nm_.SetSystemDNSServers("Home: 5 GHz", {"127.0.0.1", "1.1.1.1"}));
  EXPECT_THAT(ServicesSetByAgent(nm_), ElementsAre("Home: 5 GHz"));  // "Office" and "Wired" hold the user's own
  ASSERT_TRUE(nm_.RestoreDHCPDNS("Home: 5 GHz"));
  EXPECT_THAT(ServicesSetByAgent(nm_), IsEmpty());
}

TEST_F(NetworkManagerTest, AnInactiveProfileChangesWithoutReapply) {
  ASSERT_TRUE(nm_.SetSystemDNSServers("Office", {"10.0.0.1"}));
  for (const auto& call : sim_.CallsOf("nmcli")) EXPECT_NE(call[1], "device");
  Result<void> unknown = nm_.SetSystemDNSServers("Nowhere", {"10.0.0.1"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "exit status 10");
}

TEST_F(NetworkManagerTest, WiFiRadioAndDevice) {
  EXPECT_TRUE(nm_.WiFiRadioOn());
  EXPECT_EQ(nm_.FirstWiFiDevice().name, "wlan0");
  EXPECT_EQ(nm_.FirstWiFiDevice().state, "connected");
  sim_.Update([](json& st) { st["wifi_radio"] = "disabled"; });
  EXPECT_FALSE(nm_.WiFiRadioOn());
}

TEST(NetworkManagerStoppedTest, NotRunningListsNothing) {
  testing::SimulatedLinux sim;
  LinuxNetworkManager nm(SimulatedLinuxTools(sim));
  EXPECT_FALSE(networkManagerRunning(SimulatedLinuxTools(sim)));
  EXPECT_THAT(nm.ListActiveServices(), IsEmpty());
  Result<std::vector<std::string>> names = nm.ListAllServices();
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().message(), "list network services: exit status 8");
}

TEST(SplitTerseTest, Unescapes) {
  const struct {
    std::string_view line;
    std::vector<std::string> want;
  } cases[] = {
      {"a:b:c", {"a", "b", "c"}},
      {"Home\\: 5 GHz:wlan0", {"Home: 5 GHz", "wlan0"}},
      {"back\\\\slash:", {"back\\slash", ""}},
      {"ipv4.dns:", {"ipv4.dns", ""}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitTerse(c.line), c.want) << c.line;
}

}  // namespace
}  // namespace vntl::network
