#include "network/linux_servers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vntl::network {
namespace {

using ::testing::ElementsAre;

TEST(CanonicalServerTest, AddressesWithAnIPv6ZoneAndNothingElse) {
  const struct {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"192.168.1.1", "192.168.1.1"},
      {"::ffff:192.168.1.1", "192.168.1.1"},
      {"FD00:0::1", "fd00::1"},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {"fe80::1%wlp2s0.100", "fe80::1%wlp2s0.100"},
      {"192.168.1.1%eth0", std::nullopt},       // no zone on IPv4
      {"fe80::1%", std::nullopt},
      {"fe80::1%eth0 x", std::nullopt},
      {"fe80::1%a/b", std::nullopt},
      {"fe80::1%0123456789abcdef", std::nullopt},  // longer than an interface name
      {" 1.1.1.1", std::nullopt},
      {"", std::nullopt},
      {"dns.example", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalServer(c.text), c.want) << c.text;
}

// glibc asks the first three in order; the one after the local server is
// the network's own, so its names resolve while the local server is down.
TEST(FitNameserversTest, TheNetworksResolverComesRightAfterTheFirst) {
  const std::vector<std::string> network = {"192.168.1.1", "fd00::1"};
  const struct {
    std::vector<std::string> servers;
    std::vector<std::string> want;
  } cases[] = {
      {{"127.0.0.1", "1.1.1.1", "8.8.8.8", "192.168.1.1"}, {"127.0.0.1", "192.168.1.1", "1.1.1.1"}},
      {{"127.0.0.1", "1.1.1.1", "8.8.8.8", "192.168.1.1", "fd00::1"}, {"127.0.0.1", "192.168.1.1", "1.1.1.1"}},
      {{"127.0.0.1", "1.1.1.1", "fd00:0::1"}, {"127.0.0.1", "fd00:0::1", "1.1.1.1"}},
      {{"127.0.0.1", "1.1.1.1"}, {"127.0.0.1", "1.1.1.1"}},
      {{"1.1.1.1", "8.8.8.8", "9.9.9.9", "1.0.0.1"}, {"1.1.1.1", "8.8.8.8", "9.9.9.9"}},  // none of the network's
      {{"192.168.1.1", "fd00::1", "1.1.1.1", "8.8.8.8"}, {"192.168.1.1", "fd00::1", "1.1.1.1"}},
      {{"127.0.0.1"}, {"127.0.0.1"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitNameservers(c.servers, network), c.want) << ::testing::PrintToString(c.servers);
  }
}

// A backend whose network and service servers are given.
class ListedBackend final : public LinuxBackend {
 public:
  ListedBackend(std::vector<std::string> network, std::vector<std::string> held)
      : network_(std::move(network)), held_(std::move(held)) {}
  Result<std::vector<std::string>> ListAllServices() override { return std::vector<std::string>{"eth0"}; }
  std::vector<NetworkService> ListActiveServices() override { return {}; }
  std::vector<std::string> SystemDNSServers(std::string_view) override { return held_; }
  std::vector<std::string> DHCPServers(std::string_view) override { return network_; }
  std::vector<std::string> NetworkServers(std::string_view) override { return network_; }
  std::vector<std::string> HeldServers(std::string_view) override { return held_; }
  Result<void> SetSystemDNSServers(const std::string&, const std::vector<std::string>&) override { return {}; }
  Result<void> RestoreDHCPDNS(const std::string&) override { return {}; }

 private:
  const std::vector<std::string> network_, held_;
};

TEST(CheckLinuxServersTest, OnlyTheLocalServerTheListedResolversAndTheNetworksOwn) {
  // The network handed out a public resolver outside the list (an ISP's)
  // and an IPv6 one; the service holds one set by hand.
  ListedBackend backend({"203.0.113.53", "2001:db8::53", "fe80::1%eth0"}, {"10.0.0.53"});
  const struct {
    std::vector<std::string> servers;
    const char* want;  // "" when allowed
  } cases[] = {
      {{"127.0.0.1", "1.1.1.1", "203.0.113.53"}, ""},
      {{"::1", "2001:db8:0::53", "fe80::1%eth0", "149.112.112.112"}, ""},
      {{"127.0.0.53", "10.0.0.53"}, ""},
      {{"203.0.113.53"}, ""},
      {{}, "at least one DNS server required"},
      {{"127.0.0.1", "127.0.0.2"}, "DNS server 127.0.0.2 is not allowed"},  // only the first may be loopback
      {{"192.168.66.6"}, "DNS server 192.168.66.6 is not allowed"},        // private, but nobody's
      {{"127.0.0.1", "208.67.222.222"}, "DNS server 208.67.222.222 is not allowed"},
      {{"127.0.0.1", "fe80::1%eth1"}, "DNS server fe80::1%eth1 is not allowed"},
      {{"127.0.0.1", "dns.example"}, "invalid DNS server"},
      {{"127.0.0.1", " "}, "invalid DNS server"},
  };
  for (const auto& c : cases) {
    Result<void> r = checkLinuxServers(backend, "eth0", c.servers);
    EXPECT_EQ(r ? "" : r.error().message(), c.want) << ::testing::PrintToString(c.servers);
  }
  EXPECT_EQ(firstRefusedServer(backend, "eth0", {"127.0.0.1", "1.1.1.1", "192.168.66.6"}), 2u);
  EXPECT_EQ(firstRefusedServer(backend, "eth0", {"127.0.0.1", "1.1.1.1"}), std::nullopt);
}

}  // namespace
}  // namespace vntl::network
