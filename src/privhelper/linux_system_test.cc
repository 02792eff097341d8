// The helper's commands on the Linux system, with NetworkManager played by
// the simulated Linux (src/testing/fakelinux). The installed program on
// the real /etc/resolv.conf is tested in its own program test.
#include "privhelper/linux_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/test_tools.h"
#include "privhelper/privhelper.h"

namespace vntl::privhelper {
namespace {

using ::testing::ElementsAre;
using nlohmann::json;

class LinuxHelperTest : public ::testing::Test {
 protected:
  LinuxHelperTest() {
    sim_.Set({{"nm_running", true},
              {"connections", {{{"name", "Wired"}, {"device", "eth0"}, {"active", true}, {"dns", json::array()}}}},
              {"devices",
               {{{"name", "eth0"}, {"type", "ethernet"}, {"dhcp_dns", {"203.0.113.53"}}, {"dhcp6_dns", {"fd00::53"}}}}}});
  }

  Result<void> Run(std::string_view verb, const std::vector<std::string>& args) {
    return Helper(
               LinuxSystem::Detect(network::SimulatedLinuxTools(sim_)), [] { return 0; }, &cache_)
        .Run(verb, args);
  }

  // The nmcli calls that change something.
  std::vector<testing::SimulatedLinux::Call> Changes() {
    std::vector<testing::SimulatedLinux::Call> changes;
    for (auto& call : sim_.CallsOf("nmcli")) {
      if (call[1] == "connection" || call[1] == "device") changes.push_back(call);
    }
    return changes;
  }

  testing::SimulatedLinux sim_;
  ServiceListCache cache_;
};

TEST_F(LinuxHelperTest, ChecksComeBeforeAnyChange) {
  const struct {
    std::string verb;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {"set-dns-servers", {"Wired"}, "service and at least one DNS server required"},
      {"set-dns-servers", {"Office", "127.0.0.1"}, "unknown network service \"Office\""},
      {"set-dns-servers", {"Wired", "8.8.8.8", "203.0.113.5"}, "invalid DNS server: 203.0.113.5"},
      {"set-dns-servers", {"Wired", "127.0.0.1", "127.0.0.2"}, "invalid DNS server: 127.0.0.2"},
      {"set-dns-servers", {"Wired", "192.168.66.6"}, "invalid DNS server: 192.168.66.6"},
      {"set-dns-servers", {"Wired", "127.0.0.1", "2001:db8::66"}, "invalid DNS server: 2001:db8::66"},
      {"restore-dhcp-dns", {}, "service required"},
      {"restore-dhcp-dns", {"Wi\nred"}, "invalid service name"},
      {"Set-DNS-Servers", {"Wired", "127.0.0.1"}, "unknown command"},
  };
  for (const auto& c : cases) {
    Result<void> r = Run(c.verb, c.args);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
  EXPECT_THAT(Changes(), ::testing::IsEmpty());
}

// The network's own servers are read by the helper itself: an ISP's public
// resolver outside the list and an IPv6 one are accepted behind the local
// server; at most three are set, the network's own among them.
TEST_F(LinuxHelperTest, SetAndRestoreGoThroughNetworkManager) {
  ASSERT_TRUE(Run("set-dns-servers", {"Wired", "127.0.0.1", "1.1.1.1", "fd00::53", "203.0.113.53"}));
  ASSERT_TRUE(Run("restore-dhcp-dns", {"Wired", "ignored"}));
  EXPECT_THAT(Changes(), ElementsAre(ElementsAre("nmcli", "connection", "modify", "id", "Wired", "ipv4.dns",
                                                 "127.0.0.1,1.1.1.1", "ipv4.ignore-auto-dns", "yes", "ipv6.dns",
                                                 "fd00::53", "ipv6.ignore-auto-dns", "yes"),
                                     ElementsAre("nmcli", "device", "reapply", "eth0"),
                                     ElementsAre("nmcli", "connection", "modify", "id", "Wired", "ipv4.dns", "",
                                                 "ipv4.ignore-auto-dns", "no", "ipv6.dns", "",
                                                 "ipv6.ignore-auto-dns", "no"),
                                     ElementsAre("nmcli", "device", "reapply", "eth0")));
  EXPECT_EQ(sim_.Get()["devices"][0]["applied_dns"], json({"203.0.113.53", "fd00::53"}));
}

TEST_F(LinuxHelperTest, FlushEmptiesTheResolverInUse) {
  sim_.WriteFile("run/systemd/resolve/io.systemd.Resolve", "");
  ASSERT_TRUE(Run("flush-dns-cache", {}));
  EXPECT_EQ(sim_.Get()["resolved_flushes"], 1);
  EXPECT_EQ(sim_.Get()["nscd_invalidations"], 1);
}

}  // namespace
}  // namespace vntl::privhelper
