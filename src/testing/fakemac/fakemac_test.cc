// The simulated tools print what the parsers rely on, change the state the
// way the real tools change the system, and log every call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process.h"
#include "testing/fakemac/simulated_mac.h"

namespace vntl::testing {
namespace {

struct Printed {
  std::string text;
  int status;
  friend bool operator==(const Printed&, const Printed&) = default;
  friend void PrintTo(const Printed& p, std::ostream* os) {
    *os << p.status << " " << ::testing::PrintToString(p.text);
  }
};

class FakeMacTest : public ::testing::Test {
 protected:
  Printed Tool(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), mac.ToolPath(name));
    platform::RunResult r = platform::Run(args, platform::RunOptions::CombinedOutput());
    return {r.out, r.exit_code};
  }

  SimulatedMac mac;
};

TEST_F(FakeMacTest, MonitorQueries) {
  mac.SetDefaultRoute("192.168.1.1", "en0");
  mac.SetWiFi("en0", true, "HomeNet");
  mac.SetWiFi("en1", true, "");
  mac.SetLocationServices(false);
  EXPECT_THAT(Tool("route", {"-n", "get", "default"}).text, ::testing::HasSubstr("    gateway: 192.168.1.1\n"));
  EXPECT_EQ(Tool("networksetup", {"-getairportpower", "en0"}), (Printed{"Wi-Fi Power (en0): On\n", 0}));
  EXPECT_EQ(Tool("networksetup", {"-getairportnetwork", "en0"}), (Printed{"Current Wi-Fi Network: HomeNet\n", 0}));
  EXPECT_EQ(Tool("networksetup", {"-getairportnetwork", "en1"}),
            (Printed{"You are not associated with an AirPort network.\n", 0}));
  EXPECT_EQ(Tool("networksetup", {"-getairportpower", "en2"}),
            (Printed{"en2 is not a Wi-Fi interface.\n** Error: Error obtaining wireless information.\n", 4}));
  const std::string plist = "/var/db/locationd/Library/Preferences/locationd.plist";
  EXPECT_EQ(Tool("defaults", {"read", plist, "LocationServicesEnabled"}), (Printed{"0\n", 0}));

  mac.RemoveDefaultRoute();
  mac.SetWiFi("en0", false, "HomeNet");
  mac.SetLocationServices(std::nullopt);
  EXPECT_EQ(Tool("route", {"-n", "get", "default"}), (Printed{"route: writing to routing socket: not in table\n", 1}));
  EXPECT_EQ(Tool("networksetup", {"-getairportpower", "en0"}), (Printed{"Wi-Fi Power (en0): Off\n", 0}));
  EXPECT_EQ(Tool("defaults", {"read", plist, "LocationServicesEnabled"}),
            (Printed{"\nThe domain/default pair of (" + plist + ", LocationServicesEnabled) does not exist\n", 1}));

  EXPECT_EQ(mac.Calls().front(), (SimulatedMac::Call{"route", "-n", "get", "default"}));
  EXPECT_EQ(mac.Calls().size(), 9u);
}

TEST_F(FakeMacTest, ServicesAndDNSServers) {
  mac.AddService("Wi-Fi", "en0");
  mac.AddService("Bluetooth PAN", "en2", {}, /*disabled=*/true);
  EXPECT_EQ(Tool("networksetup", {"-listallnetworkservices"}),
            (Printed{"An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n*Bluetooth PAN\n", 0}));
  EXPECT_EQ(Tool("networksetup", {"-setdnsservers", "Wi-Fi", "1.1.1.1", "fd00::53"}).status, 0);
  EXPECT_EQ(Tool("networksetup", {"-getdnsservers", "Wi-Fi"}), (Printed{"1.1.1.1\nfd00::53\n", 0}));
  EXPECT_EQ(Tool("networksetup", {"-setdnsservers", "Wi-Fi", "dns.example"}).status, 4);
  EXPECT_EQ(Tool("networksetup", {"-setdnsservers", "Wi-Fi", "Empty"}).status, 0);
  EXPECT_EQ(Tool("networksetup", {"-getdnsservers", "Wi-Fi"}),
            (Printed{"There aren't any DNS Servers set on Wi-Fi.\n", 0}));
  EXPECT_EQ(Tool("networksetup", {"-setdnsservers", "Ethernet", "Empty"}),
            (Printed{"Ethernet is not a recognized network service.\n** Error: The parameters were not valid.\n", 4}));
}

TEST_F(FakeMacTest, SudoRunsTheProgramUnlessAPasswordIsNeeded) {
  EXPECT_EQ(Tool("sudo", {"-n", "/bin/echo", "as", "root"}), (Printed{"as root\n", 0}));
  EXPECT_EQ(Tool("sudo", {"/bin/echo"}).status, 1);
  mac.SetSudoPasswordRequired(true);
  EXPECT_EQ(Tool("sudo", {"-n", "/bin/echo", "x"}), (Printed{"sudo: a password is required\n", 1}));
  EXPECT_EQ(mac.CallsTo("sudo").size(), 3u);
}

TEST_F(FakeMacTest, LaunchdServices) {
  std::string plist = mac.dir().WriteFile("com.vantrel.agent.plist", "<plist/>");
  EXPECT_EQ(Tool("launchctl", {"bootstrap", "gui/501", plist}).status, 0);
  Printed again = Tool("launchctl", {"bootstrap", "gui/501", plist});
  EXPECT_EQ(again.status, 5);
  EXPECT_THAT(again.text, ::testing::HasSubstr("already bootstrapped"));
  EXPECT_EQ(Tool("launchctl", {"bootout", "gui/501/com.vantrel.agent"}).status, 0);
  EXPECT_EQ(Tool("launchctl", {"bootout", "gui/501/com.vantrel.agent"}),
            (Printed{"Boot-out failed: 3: No such process\n", 3}));
}

}  // namespace
}  // namespace vntl::testing
