/*
 * Tests the macOS DNS readers and changers against SimulatedMac, a fake Mac that answers each tool
 * run from its own state and records every call it receives. The fixture builds the tool table
 * from that fake and gives a copy to one darwinDHCP and one darwinLocalDNS, so each test can check
 * both the returned values and the exact argv sequence that ran. Reads are checked for parsing
 * edge cases and for falling back instead of failing. Changes are checked for argument validation,
 * the sudo helper path and its failure modes, and every run is checked for its time limit.
 */
#include "network/darwin_system_dns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "common/path.h"
#include "network/helper_run.h"
#include "network/test_tools.h"
#include "testing/fakemac/simulated_mac.h"

namespace vntl::network {
namespace {

using Calls = std::vector<testing::SimulatedMac::Call>;
using Strings = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SystemDNSTest : public ::testing::Test {
 protected:
  testing::SimulatedMac mac;
  // Built from mac, so every tool path and the runner point into the simulation. It is declared
  // before dhcp and local, which take copies of it when they are constructed.
  platform::DarwinTools tools = SimulatedTools(mac);
  darwinDHCP dhcp{tools};
  darwinLocalDNS local{tools};

  // Replaces the simulated hardware-port listing outright, for cases that need text the AddService
  // and AddPort helpers would not produce.
  void SetHardwarePorts(const std::string& listing) {
    mac.SetOutput({"networksetup", "-listallhardwareports"}, listing);
  }
};

TEST_F(SystemDNSTest, ActiveServicesAreEnabledOnesWithAnActiveIPv4Interface) {
  mac.AddService("USB LAN", "en5");
  mac.SetActiveInterface("en5", {"10.0.0.5"});
  mac.AddService("Wi-Fi", "en0");
  mac.SetActiveInterface("en0", {"192.168.1.20"});
  mac.AddService("Bluetooth PAN", "en2", {}, /*disabled=*/true);
  mac.SetActiveInterface("en2", {"10.1.0.2"});
  mac.AddService("Thunderbolt Bridge", "bridge0");
  mac.SetInterface("bridge0", true, {}, {"fe80::1"});
  mac.AddService("Ethernet", "en1");
  mac.SetInterface("en1", false, {"10.0.0.9"});
  mac.AddService("VPN", "");

  // Services come back in listing order. Bluetooth PAN is disabled, bridge0 has only IPv6, en1 is
  // inactive and VPN has no device, so only two services remain.
  EXPECT_THAT(local.ListActiveServices(),
              ElementsAre(NetworkService{"USB LAN", "en5"}, NetworkService{"Wi-Fi", "en0"}));
  // One service listing, one hardware-port listing per enabled service and
  // ifconfig only where an interface was found.
  EXPECT_EQ(mac.CallsTo("networksetup").size(), 6u);
  // VPN's empty device gets no ifconfig run, and the disabled Bluetooth PAN is never looked up at
  // all.
  EXPECT_EQ(mac.CallsTo("ifconfig"),
            (Calls{{"ifconfig", "en5"}, {"ifconfig", "en0"}, {"ifconfig", "bridge0"}, {"ifconfig", "en1"}}));
}

TEST_F(SystemDNSTest, ServiceListDropsMarkersDisabledServicesAndNotes) {
  mac.SetOutput({"networksetup", "-listallnetworkservices"},
                "An asterisk (*) denotes that a network service is disabled.\n"
                "  Wi-Fi  \n\n*Bluetooth PAN\n(null)\nThunderbolt Bridge\r\n"
                "Note: this denotes that a network service is disabled\n");
  // The header, the starred service, the blank line, "(null)" and the note line each match a skip
  // rule, while trimming strips the padding and the CR.
  EXPECT_THAT(listNetworkServiceNames(tools), ElementsAre("Wi-Fi", "Thunderbolt Bridge"));
}

TEST_F(SystemDNSTest, HardwareDeviceOfAService) {
  // The leading newline and the trailing VLAN section check that text outside the port blocks is
  // skipped.
  SetHardwarePorts(
      "\nHardware Port: Ethernet\nDevice: en0\nEthernet Address: 3c:22:fb:00:00:01\n\n"
      "Hardware Port: AirPort\nDevice: en1\n\n"
      "Hardware Port: Thunderbolt Bridge\nEthernet Address: N/A\n\n"
      "Hardware Port: Twice\n  Device: en7\nDevice: en8\n\n"
      "VLAN Configurations\n===================\n");
  struct Case {
    std::string service, device;
  } cases[] = {
      {"Ethernet", "en0"},        {"AirPort", "en1"}, {"Wi-Fi", "en1"},  // no block of its own: the Wi-Fi interface
      {"Thunderbolt Bridge", ""}, {"Twice", "en8"},   {"ethernet", ""}, {" Ethernet", ""}, {"Bluetooth PAN", ""},
  };
  // Lookups are exact, so "ethernet" and " Ethernet" miss. Thunderbolt Bridge's block has no
  // Device line, and Bluetooth PAN has neither a block nor a Wi-Fi name; all four give empty.
  for (const Case& c : cases) EXPECT_EQ(hardwareDeviceForService(tools, c.service), c.device) << c.service;
}

TEST_F(SystemDNSTest, WiFiInterfaceIsTheDeviceWithinTwoLinesOfAWiFiLine) {
  struct Case {
    std::string listing, device;
  } cases[] = {
      {"Hardware Port: Wi-Fi\nDevice: en0\n", "en0"},
      {"Hardware Port: Wi-Fi\nEthernet Address: x\nDevice:  en3 \n", "en3"},
      {"Hardware Port: Wi-Fi\na\nb\nDevice: en4\n", ""},
      {"Hardware Port: Wi-Fi\n  Device: en5\n", ""},  // indented lines do not count
      {"Hardware Port: Wi-Fi\n\nHardware Port: AirPort\nDevice: en6\n", "en6"},
      {"Hardware Port: Ethernet\nDevice: en0\n", ""},
      {"Hardware Port: Wi-Fi", ""},
  };
  // The cases trace the two-line window. A Device line three lines down is missed, an empty line
  // lets the later AirPort line match, and a listing with no Device line gives empty.
  for (const Case& c : cases) {
    SetHardwarePorts(c.listing);
    EXPECT_EQ(wifiInterface(tools), c.device) << c.listing;
  }
}

TEST_F(SystemDNSTest, InterfaceActivityNeedsStatusActiveAndAnIPv4Address) {
  mac.SetActiveInterface("en0", {"192.168.1.20"});
  mac.SetInterface("en1", true, {}, {"fe80::1", "2001:db8::1"});
  mac.SetInterface("en2", false, {"10.0.0.2"});
  EXPECT_TRUE(interfaceActive(tools, "en0"));
  EXPECT_FALSE(interfaceActive(tools, "en1"));
  EXPECT_FALSE(interfaceActive(tools, "en2"));
  // en9 does not exist in the simulation, and the result is simply false, not an error.
  EXPECT_FALSE(interfaceActive(tools, "en9"));
  // The log is cleared so the next check can prove that an empty name is rejected before ifconfig
  // is run.
  mac.ClearCalls();
  EXPECT_FALSE(interfaceActive(tools, ""));
  EXPECT_THAT(mac.Calls(), IsEmpty());

  // Raw ifconfig text with an uppercase status exercises the case-insensitive status match.
  mac.SetOutput({"ifconfig", "en3"}, "en3: flags=8863<UP>\n\tinet 10.0.0.3\n\tSTATUS: ACTIVE\n");
  EXPECT_TRUE(interfaceActive(tools, "en3"));
}

TEST(ParseDNSServerOutputTest, KeepsAddressesAsWritten) {
  struct Case {
    std::string text;
    Strings want;
  } cases[] = {
      {"word 192.168.1.1 fe80::1 another", {"192.168.1.1", "fe80::1"}},
      {"8.8.8.8\n8.8.8.8\n", {"8.8.8.8", "8.8.8.8"}},
      {"::FFFF:1.2.3.4\t2001:DB8::1", {"::FFFF:1.2.3.4", "2001:DB8::1"}},
      {"fe80::1%en0 010.0.0.1 1.2.3 192.168.1.1, [::1]", {}},
      {"There aren't any DNS Servers set on Wi-Fi.", {}},
      {"", {}},
  };
  // Duplicates and case are kept. Zoned, leading-zero, three-part, comma-ended and bracketed forms
  // all fail IPAddr::Parse and are dropped.
  for (const Case& c : cases) EXPECT_EQ(parseDNSServerOutput(c.text), c.want) << c.text;
}

TEST_F(SystemDNSTest, SystemDNSServersOfAService) {
  mac.AddService("Wi-Fi", "en0");
  mac.AddService("Ethernet", "en1", {"10.0.0.53", "1.1.1.1"});
  // Wi-Fi was added without servers, and "Nope" is not a known service; both read as empty.
  EXPECT_THAT(dhcp.SystemDNSServers("Wi-Fi"), IsEmpty());
  EXPECT_THAT(dhcp.SystemDNSServers("Ethernet"), ElementsAre("10.0.0.53", "1.1.1.1"));
  EXPECT_THAT(dhcp.SystemDNSServers("Nope"), IsEmpty());
  // Each read is exactly one networksetup run, with the service name as its last argument.
  EXPECT_EQ(mac.Calls(), (Calls{{"networksetup", "-getdnsservers", "Wi-Fi"},
                                {"networksetup", "-getdnsservers", "Ethernet"},
                                {"networksetup", "-getdnsservers", "Nope"}}));

  // The sentence wins even when an address follows it.
  mac.SetOutput({"networksetup", "-getdnsservers", "Odd"}, "There aren't any DNS Servers set on 1.1.1.1.\n");
  EXPECT_THAT(dhcp.SystemDNSServers("Odd"), IsEmpty());
}

TEST_F(SystemDNSTest, DHCPServersOfAnInterface) {
  mac.SetActiveInterface("en0", {"192.168.1.20"}, {"192.168.1.1", "fd00::1"});
  mac.SetActiveInterface("en1", {"10.0.0.2"});
  // An empty interface is read as en0, which the first recorded call confirms, and the IPv6 DHCP
  // server is kept.
  EXPECT_THAT(dhcp.DHCPServers(""), ElementsAre("192.168.1.1", "fd00::1"));
  // en1 has no DHCP servers and en9 does not exist; both give empty lists rather than errors.
  EXPECT_THAT(dhcp.DHCPServers("en1"), IsEmpty());
  EXPECT_THAT(dhcp.DHCPServers("en9"), IsEmpty());
  EXPECT_EQ(mac.Calls()[0], (testing::SimulatedMac::Call{"ipconfig", "getoption", "en0", "domain_name_server"}));
}

TEST_F(SystemDNSTest, WiFiInterfaceAndServiceName) {
  // With no ports listed, both methods fall back to their defaults.
  EXPECT_EQ(dhcp.WiFiInterface(), "en0");
  EXPECT_EQ(dhcp.WiFiServiceName(), "Wi-Fi");

  mac.AddPort("Ethernet", "en0");
  mac.AddPort("Wi-Fi", "en1");
  EXPECT_EQ(dhcp.WiFiInterface(), "en1");
  EXPECT_EQ(dhcp.WiFiServiceName(), "Wi-Fi");

  // A port name resembling Wi-Fi is returned trimmed and whole, not replaced by "Wi-Fi".
  SetHardwarePorts("Hardware Port: Ethernet\nDevice: en0\n\nHardware Port:   AirPort Extreme \nDevice: en2\n");
  EXPECT_EQ(dhcp.WiFiInterface(), "en2");
  EXPECT_EQ(dhcp.WiFiServiceName(), "AirPort Extreme");
}

TEST_F(SystemDNSTest, ChangesAreCheckedBeforeAnythingRuns) {
  mac.InstallPrivilegedHelper();
  mac.AddService("Wi-Fi", "en0");
  struct Case {
    std::string service;
    Strings servers;
    std::string err;
  } cases[] = {
      {"Wi-Fi", {}, "at least one DNS server required"},
      {"Wi-Fi", {"1.1.1.1", " "}, "invalid DNS server"},
      {"Wi-Fi", {"::1"}, "invalid DNS server"},
      {"Wi-Fi", {"1.1.1.1", "4.2.2.2"}, "DNS server 4.2.2.2 is not allowed"},
      {"Wi\nFi", {"1.1.1.1"}, "invalid network service name"},
      {"Wi\rFi", {"1.1.1.1"}, "invalid network service name"},
      {" \t", {"1.1.1.1"}, "invalid network service name"},
  };
  // Every case fails while the arguments are built, before sudo runs: an empty list, a blank or
  // "::1" entry, a server that is not allowed, and service names with line breaks or only white
  // space.
  for (const Case& c : cases) {
    auto r = dhcp.SetSystemDNSServers(c.service, c.servers);
    ASSERT_FALSE(r) << c.service;
    EXPECT_EQ(r.error().message(), c.err);
  }
  auto r = dhcp.RestoreDHCPDNS("Wi\nFi");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid network service name");
  // No tool ran for any of the rejected changes, including the restore.
  EXPECT_THAT(mac.Calls(), IsEmpty());
}

TEST_F(SystemDNSTest, ChangesGoThroughTheHelperAsRoot) {
  std::string helper = mac.InstallPrivilegedHelper();
  mac.AddService("Wi-Fi", "en0");
  mac.AddService("Bluetooth PAN", "en2", {}, /*disabled=*/true);

  ASSERT_TRUE(dhcp.SetSystemDNSServers("Wi-Fi", {"127.0.0.1", "1.1.1.1"}));
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre("127.0.0.1", "1.1.1.1"));
  // The simulated helper lists the services and then runs networksetup, so the log shows sudo
  // followed by the helper's own two runs.
  EXPECT_EQ(mac.Calls(), (Calls{{"sudo", "-n", helper, "set-dns-servers", "Wi-Fi", "127.0.0.1", "1.1.1.1"},
                                {"networksetup", "-listallnetworkservices"},
                                {"networksetup", "-setdnsservers", "Wi-Fi", "127.0.0.1", "1.1.1.1"}}));
  mac.ClearCalls();

  ASSERT_TRUE(dhcp.RestoreDHCPDNS("Wi-Fi"));
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), IsEmpty());
  // Restoring is sent to networksetup as the "Empty" server list, which clears the service's
  // servers.
  EXPECT_EQ(mac.Calls(), (Calls{{"sudo", "-n", helper, "restore-dhcp-dns", "Wi-Fi"},
                                {"networksetup", "-listallnetworkservices"},
                                {"networksetup", "-setdnsservers", "Wi-Fi", "Empty"}}));

  // A disabled service is still one the system knows.
  ASSERT_TRUE(dhcp.SetSystemDNSServers("Bluetooth PAN", {"10.0.0.53"}));
  EXPECT_THAT(mac.DNSServers("Bluetooth PAN"), ElementsAre("10.0.0.53"));

  // Ethernet is unknown, so the helper exits with status 1, and only that status reaches the
  // caller.
  auto unknown = dhcp.SetSystemDNSServers("Ethernet", {"1.1.1.1"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "exit status 1");
}

TEST_F(SystemDNSTest, RefusedElevationChangesNothing) {
  std::string helper = mac.InstallPrivilegedHelper();
  mac.AddService("Wi-Fi", "en0", {"10.0.0.53"});
  // With a password required, non-interactive sudo fails, so the helper never runs and the old
  // server stays.
  mac.SetSudoPasswordRequired(true);
  auto r = dhcp.SetSystemDNSServers("Wi-Fi", {"1.1.1.1"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "exit status 1");
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre("10.0.0.53"));
  EXPECT_EQ(mac.Calls(), (Calls{{"sudo", "-n", helper, "set-dns-servers", "Wi-Fi", "1.1.1.1"}}));
}

TEST_F(SystemDNSTest, WithoutTheHelperChangesFailWithItsFileStatus) {
  mac.AddService("Wi-Fi", "en0");
  // The expected message is built from the helper path in the tool table, in the form of a
  // file-status error.
  const std::string want = "stat " + tools.privilegedHelper + ": no such file or directory";
  auto set = dhcp.SetSystemDNSServers("Wi-Fi", {"1.1.1.1"});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message(), want);
  auto restore = dhcp.RestoreDHCPDNS("Wi-Fi");
  ASSERT_FALSE(restore);
  EXPECT_EQ(restore.error().message(), want);
  // A missing helper fails before sudo is even started.
  EXPECT_THAT(mac.Calls(), IsEmpty());

  // The flush still runs its own two steps and reports the signal step.
  EXPECT_TRUE(platformFlushSystemDNSCache(tools));
  EXPECT_EQ(mac.Calls(), (Calls{{"dscacheutil", "-flushcache"}, {"killall", "-HUP", "mDNSResponder"}}));
  // With no processes left to signal, the signal tool fails and its status becomes the flush's
  // result; the cache-flush step's result is still ignored.
  mac.Update([](testing::SimulatedMac::State& s) { s.processes.clear(); });
  auto flushed = platformFlushSystemDNSCache(tools);
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().message(), "exit status 1");
}

TEST_F(SystemDNSTest, FlushThroughTheHelperAndFallBackWhenItFails) {
  std::string helper = mac.InstallPrivilegedHelper();
  ASSERT_TRUE(platformFlushSystemDNSCache(tools));
  // A working helper runs both flush steps itself, so the agent's own fallback never runs.
  EXPECT_EQ(mac.Calls(), (Calls{{"sudo", "-n", helper, "flush-dns-cache"},
                                {"dscacheutil", "-flushcache"},
                                {"killall", "-HUP", "mDNSResponder"}}));
  mac.ClearCalls();

  // The helper's signal step fails, so the agent tries both steps itself.
  mac.Update([](testing::SimulatedMac::State& s) { s.processes.clear(); });
  auto flushed = platformFlushSystemDNSCache(tools);
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().message(), "exit status 1");
  // The helper's two runs appear first, then the agent's two; the error returned is the agent's
  // own signal step.
  EXPECT_EQ(mac.Calls(), (Calls{{"sudo", "-n", helper, "flush-dns-cache"},
                                {"dscacheutil", "-flushcache"},
                                {"killall", "-HUP", "mDNSResponder"},
                                {"dscacheutil", "-flushcache"},
                                {"killall", "-HUP", "mDNSResponder"}}));
}

// A hung system tool must not hold the agent for good: every run, read or
// change, carries a time limit (a change's limit covers sudo and the
// helper's own runs).
TEST_F(SystemDNSTest, EveryToolRunHasATimeLimit) {
  mac.InstallPrivilegedHelper();
  mac.AddService("Wi-Fi", "en0");
  mac.SetActiveInterface("en0", {"192.168.1.20"});
  std::vector<std::pair<std::string, std::optional<Duration>>> runs;
  platform::DarwinTools timed = tools;
  // Wraps the real runner to record each program's base name and timeout, then forwards the call
  // unchanged.
  timed.runner = [&runs, real = tools.runner](const std::vector<std::string>& argv, const platform::RunOptions& o) {
    runs.emplace_back(common::Base(argv[0]), o.timeout);
    return real(argv, o);
  };
  darwinDHCP d(timed);
  EXPECT_THAT(darwinLocalDNS(timed).ListActiveServices(), ElementsAre(NetworkService{"Wi-Fi", "en0"}));
  d.DHCPServers("en0");
  d.SystemDNSServers("Wi-Fi");
  d.WiFiServiceName();
  EXPECT_TRUE(d.SetSystemDNSServers("Wi-Fi", {"127.0.0.1"}));
  EXPECT_TRUE(d.RestoreDHCPDNS("Wi-Fi"));
  mac.Update([](testing::SimulatedMac::State& s) { s.processes.clear(); });
  EXPECT_FALSE(platformFlushSystemDNSCache(timed));  // the helper fails, so the agent's own steps run too

  std::set<std::string> programs;
  for (const auto& [program, timeout] : runs) {
    programs.insert(program);
    // sudo carries kHelperTimeout, which bounds the whole elevated run, while each direct tool run
    // carries kToolTimeout.
    EXPECT_EQ(timeout, program == "sudo" ? kHelperTimeout : kToolTimeout) << program;
  }
  // The set proves every tool was actually run, so none slipped past the timeout check.
  EXPECT_EQ(programs, (std::set<std::string>{"networksetup", "ifconfig", "ipconfig", "sudo", "dscacheutil", "killall"}));
}

TEST_F(SystemDNSTest, ReadsNeverFailWhenToolsAreMissing) {
  platform::DarwinTools missing = tools;
  // Only the read tools are pointed at a missing path; every result falls back to an empty list or
  // a default, never an error.
  for (std::string* path : {&missing.networkConfig, &missing.ipconfig, &missing.ifconfig}) {
    *path = mac.root() + "/nowhere";
  }
  darwinDHCP d(missing);
  darwinLocalDNS l(missing);
  EXPECT_THAT(l.ListActiveServices(), IsEmpty());
  EXPECT_THAT(d.SystemDNSServers("Wi-Fi"), IsEmpty());
  EXPECT_THAT(d.DHCPServers("en0"), IsEmpty());
  EXPECT_EQ(d.WiFiInterface(), "en0");
  EXPECT_EQ(d.WiFiServiceName(), "Wi-Fi");
  EXPECT_FALSE(interfaceActive(missing, "en0"));
}

}  // namespace
}  // namespace vntl::network
