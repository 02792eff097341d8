#include "privhelper/privhelper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fakemac/simulated_mac.h"

namespace vntl::privhelper {
namespace {

using Call = testing::SimulatedMac::Call;
using Calls = std::vector<Call>;
using Strings = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HelperTest : public ::testing::Test {
 protected:
  HelperTest() {
    mac.AddService("Wi-Fi", "en0", {"10.0.0.53"});
    mac.AddService("Bluetooth PAN", "en2", {}, /*disabled=*/true);
  }

  platform::DarwinTools tools() const {
    platform::DarwinTools t;
    t.networkConfig = mac.ToolPath("networksetup");
    t.cacheFlush = mac.ToolPath("dscacheutil");
    t.signal = mac.ToolPath("killall");
    t.runner = platform::DefaultRunner();
    return t;
  }

  // A fresh helper (with its own cache) run by the given user.
  Result<void> Run(std::string_view verb, const Strings& args, uid_t euid = 0) {
    ServiceListCache cache;
    return Helper(
               tools(), [euid] { return euid; }, &cache)
        .Run(verb, args);
  }

  std::string RunError(std::string_view verb, const Strings& args, uid_t euid = 0) {
    Result<void> r = Run(verb, args, euid);
    return r ? "<ok>" : r.error().message();
  }

  testing::SimulatedMac mac;
};

// A hung tool must not keep a root process running for good.
TEST_F(HelperTest, EveryToolRunHasATimeLimit) {
  std::vector<std::string> untimed;
  platform::DarwinTools timed = tools();
  timed.runner = [&untimed](const Strings& argv, const platform::RunOptions& o) {
    if (o.timeout != kToolTimeout) untimed.push_back(argv[0]);
    return platform::Run(argv, o);
  };
  ServiceListCache cache;
  Helper helper(timed, [] { return 0; }, &cache);
  EXPECT_TRUE(helper.Run("set-dns-servers", {"Wi-Fi", "1.1.1.1"}));
  EXPECT_TRUE(helper.Run("restore-dhcp-dns", {"Wi-Fi"}));
  EXPECT_TRUE(helper.Run("flush-dns-cache", {}));
  EXPECT_EQ(mac.Calls().size(), 5u);
  EXPECT_THAT(untimed, IsEmpty());
}

TEST_F(HelperTest, EveryVerbNeedsRoot) {
  for (const char* verb : {"ping", "set-dns-servers", "restore-dhcp-dns", "flush-dns-cache", "bogus", ""}) {
    EXPECT_EQ(RunError(verb, {"Wi-Fi", "1.1.1.1"}, 501), "privileged helper must run as root") << verb;
  }
  EXPECT_THAT(mac.Calls(), IsEmpty());
}

TEST_F(HelperTest, PingAndUnknownVerbs) {
  EXPECT_TRUE(Run("ping", {"anything"}));
  for (const char* verb : {"PING", "Set-DNS-Servers", "set-dns-servers ", "bogus", ""}) {
    EXPECT_EQ(RunError(verb, {"Wi-Fi", "1.1.1.1"}), "unknown command") << verb;
  }
  EXPECT_THAT(mac.Calls(), IsEmpty());
}

TEST_F(HelperTest, BadArgumentsChangeNothing) {
  struct Case {
    std::string verb;
    Strings args;
    std::string err;
  } cases[] = {
      {"set-dns-servers", {}, "service and at least one DNS server required"},
      {"set-dns-servers", {"Wi-Fi"}, "service and at least one DNS server required"},
      {"set-dns-servers", {"", "1.1.1.1"}, "invalid service name"},
      {"set-dns-servers", {" \t", "1.1.1.1"}, "invalid service name"},
      {"set-dns-servers", {"Wi\nFi", "1.1.1.1"}, "invalid service name"},
      {"set-dns-servers", {"Wi\rFi", "1.1.1.1"}, "invalid service name"},
      {"set-dns-servers", {std::string("Wi-Fi\0", 6), "1.1.1.1"}, "invalid service name"},
      {"set-dns-servers", {"Ethernet", "1.1.1.1"}, "unknown network service \"Ethernet\""},
      {"set-dns-servers", {" wi-fi\t", "not-an-address"}, "unknown network service \"wi-fi\""},
      {"set-dns-servers", {"*Bluetooth PAN", "1.1.1.1"}, "unknown network service \"*Bluetooth PAN\""},
      {"set-dns-servers", {"Wi-Fi", "8.8.8.8", "203.0.113.5"}, "invalid DNS server: 203.0.113.5"},
      {"set-dns-servers", {"Wi-Fi", "::1"}, "invalid DNS server: ::1"},
      {"set-dns-servers", {"Wi-Fi", "1.1.1.1", " dns.example "}, "invalid DNS server:  dns.example "},
      {"set-dns-servers", {"Wi-Fi", "Empty"}, "invalid DNS server: Empty"},
      {"restore-dhcp-dns", {}, "service required"},
      {"restore-dhcp-dns", {" "}, "invalid service name"},
      {"restore-dhcp-dns", {"Wi\nFi"}, "invalid service name"},
      {"restore-dhcp-dns", {"Ethernet"}, "unknown network service \"Ethernet\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunError(c.verb, c.args), c.err) << ::testing::PrintToString(c.args);
  }
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre("10.0.0.53"));
  for (const Call& call : mac.Calls()) EXPECT_EQ(call, (Call{"networksetup", "-listallnetworkservices"}));
}

TEST_F(HelperTest, SetsAndRestoresAListedService) {
  ASSERT_TRUE(Run("set-dns-servers", {"Wi-Fi", "192.168.1.1", "1.1.1.1"}));
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre("192.168.1.1", "1.1.1.1"));
  EXPECT_EQ(mac.Calls(), (Calls{{"networksetup", "-listallnetworkservices"},
                                {"networksetup", "-setdnsservers", "Wi-Fi", "192.168.1.1", "1.1.1.1"}}));
  mac.ClearCalls();

  // Arguments after the service name are ignored.
  ASSERT_TRUE(Run("restore-dhcp-dns", {"Wi-Fi", "1.1.1.1", "extra"}));
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), IsEmpty());
  EXPECT_EQ(mac.CallsTo("networksetup").back(), (Call{"networksetup", "-setdnsservers", "Wi-Fi", "Empty"}));

  // A disabled service is known by its name without the asterisk.
  ASSERT_TRUE(Run("set-dns-servers", {"Bluetooth PAN", "10.0.0.1"}));
  EXPECT_THAT(mac.DNSServers("Bluetooth PAN"), ElementsAre("10.0.0.1"));
  ASSERT_TRUE(Run("restore-dhcp-dns", {"Bluetooth PAN"}));
  EXPECT_THAT(mac.DNSServers("Bluetooth PAN"), IsEmpty());
}

TEST_F(HelperTest, ArgumentsReachTheToolExactlyAsReceived) {
  // The check trims; the tool gets the texts untrimmed, and here the
  // system does not know " Wi-Fi ", so the tool fails.
  EXPECT_EQ(RunError("set-dns-servers", {" Wi-Fi ", " 1.1.1.1", "10.0.0.1 "}), "exit status 4");
  EXPECT_EQ(mac.CallsTo("networksetup").back(),
            (Call{"networksetup", "-setdnsservers", " Wi-Fi ", " 1.1.1.1", "10.0.0.1 "}));
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ElementsAre("10.0.0.53"));
}

TEST_F(HelperTest, ServiceListFailures) {
  struct Case {
    std::string out;
    int status;
    std::string err;
  } cases[] = {
      {"Wi-Fi\n", 1, "list network services: exit status 1"},
      {"An asterisk (*) denotes that a network service is disabled.\n\n  \n*\n", 0, "no network services found"},
  };
  for (const Case& c : cases) {
    mac.SetOutput({"networksetup", "-listallnetworkservices"}, c.out, c.status);
    EXPECT_EQ(RunError("set-dns-servers", {"Wi-Fi", "1.1.1.1"}), c.err);
  }
  // Lines in parentheses are services like any other here.
  mac.SetOutput({"networksetup", "-listallnetworkservices"}, "(Bluetooth)\n");
  EXPECT_EQ(RunError("restore-dhcp-dns", {"(Bluetooth)"}), "exit status 4");

  platform::DarwinTools missing = tools();
  missing.networkConfig = mac.root() + "/missing";
  ServiceListCache cache;
  Result<void> r = Helper(
                       missing, [] { return 0; }, &cache)
                       .Run("restore-dhcp-dns", {"Wi-Fi"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "list network services: fork/exec " + missing.networkConfig + ": no such file or directory");
}

TEST_F(HelperTest, FlushRunsTheCacheToolThenSignalsTheResolver) {
  mac.SetOutput({"dscacheutil", "-flushcache"}, "", 1);  // its outcome does not matter
  ASSERT_TRUE(Run("flush-dns-cache", {"ignored"}));
  EXPECT_EQ(mac.Calls(), (Calls{{"dscacheutil", "-flushcache"}, {"killall", "-HUP", "mDNSResponder"}}));

  mac.Update([](testing::SimulatedMac::State& s) { s.processes.clear(); });
  EXPECT_EQ(RunError("flush-dns-cache", {}), "exit status 1");
}

TEST_F(HelperTest, ChecksShareOneListingPerProcess) {
  ServiceListCache cache;
  Helper helper(
      tools(), [] { return 0; }, &cache);
  ASSERT_TRUE(helper.validateNetworkService("Wi-Fi"));
  ASSERT_TRUE(helper.validateNetworkService(" Bluetooth PAN "));
  ASSERT_FALSE(helper.validateNetworkService("Ethernet"));
  EXPECT_EQ(mac.Calls().size(), 1u);
  EXPECT_THAT(*helper.networkServices(), ElementsAre("Wi-Fi", "Bluetooth PAN"));
}

}  // namespace
}  // namespace vntl::privhelper
