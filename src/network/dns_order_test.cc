#include "network/dns_order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "network/test_tools.h"
#include "safe/system_dns.h"
#include "testing/fakemac/simulated_mac.h"

namespace vntl::network {
namespace {

using Strings = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(OrderDNSServersTest, LocalFirstThenPrimariesThenDHCPWithoutRepeats) {
  struct Case {
    std::string local;
    Strings primaries, dhcp, want;
  } cases[] = {
      {"127.0.0.1", {"1.1.1.1", "8.8.8.8"}, {"192.168.1.1"}, {"127.0.0.1", "1.1.1.1", "8.8.8.8", "192.168.1.1"}},
      {"127.0.0.1",
       {" 1.1.1.1 ", "", "127.0.0.1", "1.1.1.1"},
       {"1.1.1.1", " 192.168.1.1"},
       {"127.0.0.1", "1.1.1.1", "192.168.1.1"}},
      {"127.0.0.1", {}, {}, {"127.0.0.1"}},
      {"", {"1.1.1.1", " 1.1.1.1", "  "}, {"192.168.1.1", "1.1.1.1"}, {"1.1.1.1", "192.168.1.1"}},
      {"", {}, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(OrderDNSServers(c.local, c.primaries, c.dhcp), c.want) << c.local;
}

TEST(DedupeServersTest, TrimsDropsBlanksAndKeepsFirstOccurrences) {
  EXPECT_THAT(dedupeServers({" 8.8.8.8", "", "1.1.1.1", "8.8.8.8 ", "\t"}), ElementsAre("8.8.8.8", "1.1.1.1"));
  EXPECT_THAT(serverSet({" 8.8.8.8", "", "8.8.8.8"}), ElementsAre("8.8.8.8"));
  EXPECT_THAT(
      fromCurrentUnvalidated("127.0.0.1", {"192.168.1.1"}, {" 4.2.2.2", "127.0.0.1", "192.168.1.1", "4.2.2.2", ""}),
      ElementsAre("4.2.2.2", "4.2.2.2"));
}

// An in-memory Mac: services with their own servers and DHCP servers, and
// the changes asked of it. Changes are checked like the real ones.
class MemoryMac : public DHCP, public LocalDNS {
 public:
  struct Svc {
    std::string name, device;
    Strings own, dhcp;
  };
  std::vector<Svc> services;
  Strings changes;

  std::vector<NetworkService> ListActiveServices() override {
    std::vector<NetworkService> out;
    for (const Svc& s : services) out.push_back({s.name, s.device});
    return out;
  }
  Strings DHCPServers(std::string_view iface) override {
    for (const Svc& s : services) {
      if (s.device == iface) return s.dhcp;
    }
    return {};
  }
  Strings SystemDNSServers(std::string_view service) override { return find(service).own; }
  Result<void> SetSystemDNSServers(std::string_view service, const Strings& servers) override {
    if (auto valid = safe::ValidateSystemDNSServers(servers); !valid) return valid;
    changes.push_back("set " + std::string(service) + " " + ::testing::PrintToString(servers));
    find(service).own = servers;
    return {};
  }
  Result<void> RestoreDHCPDNS(std::string_view service) override {
    changes.push_back("restore " + std::string(service));
    find(service).own.clear();
    return {};
  }
  std::string WiFiInterface() override { return "en0"; }
  std::string WiFiServiceName() override { return "Wi-Fi"; }

 private:
  Svc& find(std::string_view name) {
    for (Svc& s : services) {
      if (s.name == name) return s;
    }
    throw std::runtime_error("no service " + std::string(name));
  }
};

TEST(EnsureLocalDNSFirstTest, WantedListPerService) {
  struct Case {
    Strings primaries, own, want;
  } cases[] = {
      {{"1.1.1.1", "8.8.8.8"}, {}, {"127.0.0.1", "1.1.1.1", "8.8.8.8", "192.168.1.1"}},
      // Allowed servers set by hand survive behind the primaries, others go.
      {{"1.1.1.1", "8.8.8.8"}, {"10.0.0.53"}, {"127.0.0.1", "1.1.1.1", "8.8.8.8", "10.0.0.53", "192.168.1.1"}},
      {{"1.1.1.1", "8.8.8.8"}, {"4.2.2.2"}, {"127.0.0.1", "1.1.1.1", "8.8.8.8", "192.168.1.1"}},
      {{"1.1.1.1"}, {"::1", "fd00::53", "192.168.1.1", "127.0.0.1"}, {"127.0.0.1", "1.1.1.1", "192.168.1.1"}},
      // Without primaries the service's own allowed servers stay.
      {{}, {"127.0.0.1", "9.9.9.9"}, {"127.0.0.1", "9.9.9.9", "192.168.1.1"}},
      {{}, {"4.2.2.2", " 10.0.0.53", "10.0.0.53"}, {"127.0.0.1", "10.0.0.53", "192.168.1.1"}},
      {{" 1.1.1.1", "1.1.1.1 ", "", "8.8.8.8"}, {}, {"127.0.0.1", "1.1.1.1", "8.8.8.8", "192.168.1.1"}},
  };
  for (const Case& c : cases) {
    MemoryMac mac;
    mac.services = {{"Wi-Fi", "en0", c.own, {"192.168.1.1"}}};
    ServicesChanged r = platformEnsureLocalDNSFirst("127.0.0.1", c.primaries, &mac, &mac);
    EXPECT_TRUE(r.status);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(mac.services[0].own, c.want) << ::testing::PrintToString(c.own);
    // The wanted list is in place, so a second pass changes nothing.
    r = platformEnsureLocalDNSFirst("127.0.0.1", c.primaries, &mac, &mac);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(mac.changes.size(), 1u);
  }
}

TEST(EnsurePrimaryDNSFirstTest, LeavesOutOnlyTheLiteralLoopbackServer) {
  MemoryMac mac;
  mac.services = {{"Wi-Fi", "en0", {"127.0.0.1", "127.0.0.2", "10.0.0.53"}, {"192.168.1.1"}},
                  {"Ethernet", "en1", {"127.0.0.1", "9.9.9.9"}, {"10.0.0.1"}}};
  ServicesChanged r = platformEnsurePrimaryDNSFirst({"1.1.1.1"}, &mac, &mac);
  EXPECT_TRUE(r.status);
  EXPECT_EQ(r.count, 2);
  EXPECT_THAT(mac.services[0].own, ElementsAre("1.1.1.1", "127.0.0.2", "10.0.0.53", "192.168.1.1"));
  EXPECT_THAT(mac.services[1].own, ElementsAre("1.1.1.1", "9.9.9.9", "10.0.0.1"));

  mac.services = {{"Wi-Fi", "en0", {"127.0.0.1", "9.9.9.9"}, {"192.168.1.1"}}};
  r = platformEnsurePrimaryDNSFirst({}, &mac, &mac);
  EXPECT_THAT(mac.services[0].own, ElementsAre("9.9.9.9", "192.168.1.1"));
}

TEST(EnsureLocalDNSFirstTest, AFailedChangeStopsThePass) {
  MemoryMac mac;
  mac.services = {{"Ethernet", "en1", {}, {"10.0.0.1"}},
                  {"Wi-Fi", "en0", {}, {"4.2.2.2"}},  // a public DHCP server outside the allow-list
                  {"USB LAN", "en5", {}, {"10.0.5.1"}}};
  ServicesChanged r = platformEnsureLocalDNSFirst("127.0.0.1", {"1.1.1.1"}, &mac, &mac);
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message(), "DNS server 4.2.2.2 is not allowed");
  EXPECT_EQ(r.count, 1);
  EXPECT_THAT(mac.services[1].own, IsEmpty());
  EXPECT_THAT(mac.services[2].own, IsEmpty());

  r = platformEnsurePrimaryDNSFirst({"1.1.1.1", "dns.example"}, &mac, &mac);
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message(), "invalid DNS server");
  EXPECT_EQ(r.count, 0);
}

TEST(RemoveLocalDNSFirstTest, OnlyALeadingLocalServerIsTakenOff) {
  MemoryMac mac;
  mac.services = {{"A", "en0", {"127.0.0.1"}, {}},
                  {"B", "en1", {"127.0.0.1", "1.1.1.1", "127.0.0.1"}, {}},
                  {"C", "en2", {"1.1.1.1", "127.0.0.1"}, {}},
                  {"D", "en3", {}, {}},
                  {"E", "en4", {" 127.0.0.1"}, {}}};
  ASSERT_TRUE(platformRemoveLocalDNSFirst("127.0.0.1", &mac, &mac));
  EXPECT_THAT(mac.changes, ElementsAre("restore A", "set B { \"1.1.1.1\", \"127.0.0.1\" }"));
}

TEST(PlatformOrderingTest, MissingInterfacesDoNothing) {
  MemoryMac mac;
  mac.services = {{"Wi-Fi", "en0", {"127.0.0.1"}, {"192.168.1.1"}}};
  EXPECT_EQ(platformEnsureLocalDNSFirst("127.0.0.1", {"1.1.1.1"}, nullptr, &mac).count, 0);
  EXPECT_EQ(platformEnsurePrimaryDNSFirst({"1.1.1.1"}, &mac, nullptr).count, 0);
  EXPECT_TRUE(platformRemoveLocalDNSFirst("127.0.0.1", nullptr, &mac));
  EXPECT_TRUE(platformRestoreDHCPDNSAll(&mac, nullptr));
  EXPECT_THAT(mac.changes, IsEmpty());
}

// The whole road on the simulated Mac, every change through the helper.
class OrderingOnTheMacTest : public ::testing::Test {
 protected:
  OrderingOnTheMacTest() {
    cfg.local_dns.enabled = true;
    cfg.local_dns.address = "127.0.0.1";
    helper = mac.InstallPrivilegedHelper();
    mac.AddService("Wi-Fi", "en0");
    mac.SetActiveInterface("en0", {"192.168.1.20"}, {"192.168.1.1"});
    mac.AddService("Ethernet", "en1", {"10.0.0.53"});
    mac.SetInterface("en1", false, {});
    mac.AddService("Bluetooth PAN", "en2", {}, /*disabled=*/true);
    mac.SetActiveInterface("en2", {"10.2.0.2"});
  }

  std::vector<testing::SimulatedMac::Call> sudoCalls() const { return mac.CallsTo("sudo"); }

  testing::SimulatedMac mac;
  platform::DarwinTools tools = SimulatedTools(mac);
  brand::Config cfg;
  std::string helper;
};

TEST_F(OrderingOnTheMacTest, LocalServerFirstThenSteadyThenPauseRoad) {
  ServicesChanged r = EnsureLocalDNSFirst(&cfg, {"1.1.1.1", "8.8.8.8"}, tools);
  ASSERT_TRUE(r.status) << r.status.error().message();
  EXPECT_EQ(r.count, 1);
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre("127.0.0.1", "1.1.1.1", "8.8.8.8", "192.168.1.1"));
  EXPECT_THAT(mac.DNSServers("Ethernet"), ElementsAre("10.0.0.53"));  // interface down
  EXPECT_THAT(mac.DNSServers("Bluetooth PAN"), IsEmpty());            // disabled

  mac.ClearCalls();
  r = EnsureLocalDNSFirst(&cfg, {"1.1.1.1", "8.8.8.8"}, tools);
  EXPECT_TRUE(r.status);
  EXPECT_EQ(r.count, 0);
  EXPECT_THAT(sudoCalls(), IsEmpty());

  // Pausing: the local server comes off the front, then DHCP is restored.
  ASSERT_TRUE(RemoveLocalDNSFirst(&cfg, tools));
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre("1.1.1.1", "8.8.8.8", "192.168.1.1"));
  ASSERT_TRUE(RestoreDHCPDNSAll(&cfg, tools));
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), IsEmpty());
  using Call = testing::SimulatedMac::Call;
  EXPECT_EQ(sudoCalls(),
            (std::vector<Call>{{"sudo", "-n", helper, "set-dns-servers", "Wi-Fi", "1.1.1.1", "8.8.8.8", "192.168.1.1"},
                               {"sudo", "-n", helper, "restore-dhcp-dns", "Wi-Fi"}}));

  // Active without the local cache: the primaries lead.
  r = EnsurePrimaryDNSFirst(&cfg, {"9.9.9.9"}, tools);
  EXPECT_EQ(r.count, 1);
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre("9.9.9.9", "192.168.1.1"));
}

TEST_F(OrderingOnTheMacTest, SwitchedOffLocalDNSRunsNothingButTheDHCPReset) {
  mac.SetDNSServers("Wi-Fi", {"127.0.0.1", "1.1.1.1"});
  cfg.local_dns.enabled = false;
  EXPECT_EQ(EnsureLocalDNSFirst(&cfg, {"1.1.1.1"}, tools).count, 0);
  EXPECT_EQ(EnsurePrimaryDNSFirst(&cfg, {"1.1.1.1"}, tools).count, 0);
  EXPECT_TRUE(RemoveLocalDNSFirst(&cfg, tools));
  EXPECT_THAT(mac.Calls(), IsEmpty());

  ASSERT_TRUE(RestoreDHCPDNSAll(&cfg, tools));
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), IsEmpty());

  // No configuration: nothing at all.
  mac.SetDNSServers("Wi-Fi", {"1.1.1.1"});
  mac.ClearCalls();
  EXPECT_EQ(EnsureLocalDNSFirst(nullptr, {"1.1.1.1"}, tools).count, 0);
  EXPECT_TRUE(RestoreDHCPDNSAll(nullptr, tools));
  EXPECT_THAT(mac.Calls(), IsEmpty());
}

TEST_F(OrderingOnTheMacTest, LocalAddressComesFromTheListenSettingWhenNotGiven) {
  cfg.local_dns.address = "";
  cfg.vntl_config.listen = "127.0.0.1:53";
  ServicesChanged r = EnsureLocalDNSFirst(&cfg, {"1.1.1.1"}, tools);
  ASSERT_TRUE(r.status);
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre(cfg.LocalDNSAddress(), "1.1.1.1", "192.168.1.1"));
}

TEST_F(OrderingOnTheMacTest, RefusedElevationIsReturnedAndRetriedNextTime) {
  mac.SetSudoPasswordRequired(true);
  ServicesChanged r = EnsureLocalDNSFirst(&cfg, {"1.1.1.1"}, tools);
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message(), "exit status 1");
  EXPECT_EQ(r.count, 0);
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), IsEmpty());

  mac.SetSudoPasswordRequired(false);
  EXPECT_EQ(EnsureLocalDNSFirst(&cfg, {"1.1.1.1"}, tools).count, 1);
}

}  // namespace
}  // namespace vntl::network
