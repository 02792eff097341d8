/*
 * Checks that the identity readers tell networks apart. The macOS reader runs against a simulated
 * Mac whose route, Wi-Fi name and DHCP servers change between reads; the Linux gateway parser runs
 * against a literal route table.
 */
#include "network/identity.h"

#include <gtest/gtest.h>

#include "network/test_tools.h"
#include "testing/fakemac/simulated_mac.h"

namespace vntl::network {
namespace {

TEST(NetworkIdentityTest, DarwinTellsNetworksApart) {
  testing::SimulatedMac mac;
  mac.AddPort("Wi-Fi", "en0");
  mac.AddService("Wi-Fi", "en0");
  mac.SetActiveInterface("en0", {"192.168.1.20"}, {"192.168.1.1"});
  mac.SetWiFi("en0", true, "Cafe");
  const platform::DarwinTools tools = SimulatedTools(mac);

  EXPECT_FALSE(darwinNetworkIdentity(tools).Known());  // no route yet
  mac.SetDefaultRoute("192.168.1.1", "en0");
  const NetworkIdentity cafe = darwinNetworkIdentity(tools);
  ASSERT_TRUE(cafe.Known());
  EXPECT_EQ(cafe.routeInterface, "en0");
  EXPECT_EQ(cafe.gateway, "192.168.1.1");
  EXPECT_NE(cafe.wifiNetwork.find("Cafe"), std::string::npos) << cafe.wifiNetwork;
  EXPECT_EQ(cafe.dhcpServers, std::vector<std::string>{"192.168.1.1"});
  // The same network read again is the same network.
  EXPECT_EQ(darwinNetworkIdentity(tools), cafe);

  // Another Wi-Fi network behind the same kind of router is another network.
  mac.SetWiFi("en0", true, "Hotel");
  EXPECT_NE(darwinNetworkIdentity(tools), cafe);
  mac.SetWiFi("en0", true, "Cafe");
  // The Wi-Fi name and gateway are the same as before, but DHCP now hands out 192.168.1.53. Only
  // dhcpServers differs, and the identities still compare unequal.
  mac.SetActiveInterface("en0", {"192.168.1.20"}, {"192.168.1.53"});
  EXPECT_NE(darwinNetworkIdentity(tools), cafe);
}

TEST(NetworkIdentityTest, LinuxGatewayFromTheRouteTable) {
  // The first row is a network route (destination 0000A8C0) and is skipped. The wlan0 gateway
  // field has a leading space that field splitting drops, and FE01A8C0 reads as 192.168.1.254.
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "wlan0\t00000000\t FE01A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
  const struct {
    const char* iface;
    const char* want;
  } cases[] = {
      {"eth0", "192.168.1.1"},
      {"wlan0", "192.168.1.254"},
      {"eth1", ""},
  };
  // eth1 has no row and gets "", as does the empty table on the next line.
  for (const auto& c : cases) EXPECT_EQ(defaultGatewayIn(table, c.iface), c.want) << c.iface;
  EXPECT_EQ(defaultGatewayIn("", "eth0"), "");
}

}  // namespace
}  // namespace vntl::network
