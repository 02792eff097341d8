// The systemd-resolved backend against resolvectl and ip played by the
// simulated Linux (src/testing/fakelinux), and networkd lease files.
#include "network/linux_resolved.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/test_tools.h"

namespace vntl::network {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;

// Each test gets a fresh simulated machine with five links: loopback lo, eth0 up with a networkd
// lease, eth1 down, wg0 of unknown state with servers of its own, and eth2 without IPv4.
class ResolvedTest : public ::testing::Test {
 protected:
  ResolvedTest() : resolved_(SimulatedLinuxTools(sim_)) {
    sim_.Set({{"devices",
               {{{"name", "lo"}, {"index", 1}, {"loopback", true}, {"operstate", "UNKNOWN"}, {"inet", {"127.0.0.1"}}},
                {{"name", "eth0"}, {"index", 2}, {"inet", {"192.168.1.20"}}, {"dhcp_dns", {"192.168.1.1"}},
                 {"link_dns", {"192.168.1.1"}}},
                {{"name", "eth1"}, {"index", 3}, {"operstate", "DOWN"}, {"inet", {"10.0.0.2"}}},
                {{"name", "wg0"}, {"index", 4}, {"operstate", "UNKNOWN"}, {"inet", {"10.8.0.2"}},
                 {"link_dns", {"10.8.0.1"}}},
                {{"name", "eth2"}, {"index", 5}}}}});
    // The lease file is named 2, the index of eth0, so eth0 alone has a lease; its DNS line
    // matches eth0's link servers.
    sim_.WriteFile("run/systemd/netif/leases/2", "# This is private data. Do not parse.\nADDRESS=192.168.1.20\nDNS=192.168.1.1\n");
  }

  // Declared before resolved_, so the simulation exists when the initializer list builds the tools
  // from it.
  testing::SimulatedLinux sim_;
  LinuxResolved resolved_;
};

TEST_F(ResolvedTest, LinksAreTheServices) {
  // Loopback, a link that is down and one without IPv4 are not active.
  EXPECT_THAT(resolved_.ListActiveServices(),
              ElementsAre(NetworkService{"eth0", "eth0"}, NetworkService{"wg0", "wg0"}));
  EXPECT_THAT(*resolved_.ListAllServices(), ElementsAre("lo", "eth0", "eth1", "wg0", "eth2"));
}

TEST_F(ResolvedTest, ServersFromTheLeaseAreNotTheLinksOwn) {
  EXPECT_THAT(resolved_.DHCPServers("eth0"), ElementsAre("192.168.1.1"));
  EXPECT_THAT(resolved_.SystemDNSServers("eth0"), IsEmpty());
  EXPECT_THAT(resolved_.SystemDNSServers("wg0"), ElementsAre("10.8.0.1"));
  EXPECT_THAT(resolved_.DHCPServers("wg0"), IsEmpty());
  EXPECT_THAT(resolved_.DHCPServers("nope"), IsEmpty());
}

TEST_F(ResolvedTest, SetAndRevert) {
  ASSERT_TRUE(resolved_.SetSystemDNSServers("eth0", {"127.0.0.1", "1.1.1.1"}));
  EXPECT_THAT(resolved_.SystemDNSServers("eth0"), ElementsAre("127.0.0.1", "1.1.1.1"));
  ASSERT_TRUE(resolved_.RestoreDHCPDNS("eth0"));
  EXPECT_EQ(sim_.Get()["devices"][1]["link_dns"], json({"192.168.1.1"}));
  EXPECT_THAT(resolved_.SystemDNSServers("eth0"), IsEmpty());
  // Without a lease, reverting is all.
  ASSERT_TRUE(resolved_.SetSystemDNSServers("wg0", {"127.0.0.1"}));
  ASSERT_TRUE(resolved_.RestoreDHCPDNS("wg0"));
  // devices[3] is wg0, which has no lease, so the revert leaves it with no servers.
  EXPECT_EQ(sim_.Get()["devices"][3]["link_dns"], json::array());
  EXPECT_THAT(sim_.CallsOf("resolvectl"),
              ::testing::Contains(ElementsAre("resolvectl", "dns", "eth0", "127.0.0.1", "1.1.1.1")));
  EXPECT_THAT(sim_.CallsOf("resolvectl"), ::testing::Contains(ElementsAre("resolvectl", "revert", "eth0")));
  EXPECT_THAT(sim_.CallsOf("resolvectl"), ::testing::Contains(ElementsAre("resolvectl", "dns", "eth0", "192.168.1.1")));
  // resolvectl fails on an unknown link, and its exit status becomes the error message.
  Result<void> unknown = resolved_.SetSystemDNSServers("nope", {"127.0.0.1"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "exit status 1");
}

TEST(ResolvedRunningTest, ItsSocketTells) {
  testing::SimulatedLinux sim;
  platform::LinuxTools tools = SimulatedLinuxTools(sim);
  // Until the socket file exists, resolved counts as not running.
  EXPECT_FALSE(resolvedRunning(tools));
  sim.WriteFile("run/systemd/resolve/io.systemd.Resolve", "");
  EXPECT_TRUE(resolvedRunning(tools));
}

}  // namespace
}  // namespace vntl::network
