// The simulated tools print what the parsers rely on, change the state the
// way the real tools change the system, and log every call.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/file.h"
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
    return {r.out, r.exitCode};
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

TEST_F(FakeMacTest, OpenStartsFailsToStartOrComplains) {
  mac.SetOpenOutcome("x-fails", SimulatedMac::OpenOutcome::kFailsToStart);
  mac.SetOpenOutcome("x-complains", SimulatedMac::OpenOutcome::kExitsNonZero);
  EXPECT_EQ(Tool("open", {"file:///help.html"}), (Printed{"", 0}));
  EXPECT_EQ(Tool("open", {"x-complains"}),
            (Printed{"LSOpenURLsWithRole() failed with error -10814 for the URL x-complains.\n", 1}));
  EXPECT_TRUE(mac.Start({mac.ToolPath("open"), "x-complains"}));
  EXPECT_EQ(mac.Start({mac.ToolPath("open"), "x-fails"}).error().message(),
            "fork/exec " + mac.ToolPath("open") + ": exec format error");
  EXPECT_EQ(mac.Start({mac.root() + "/missing"}).error().message(),
            "fork/exec " + mac.root() + "/missing: no such file or directory");
  // A start that fails runs nothing, so the log holds only the three runs.
  EXPECT_EQ(mac.CallsTo("open"),
            (std::vector<SimulatedMac::Call>{{"open", "file:///help.html"}, {"open", "x-complains"}, {"open", "x-complains"}}));
}

TEST_F(FakeMacTest, CodesignVerifiesExistingFilesUnlessToldOtherwise) {
  std::string good = mac.dir().WriteFile("good", "x");
  std::string bad = mac.dir().WriteFile("bad", "x");
  mac.SetCodesignFails(bad);
  std::vector<std::string> verify = {"--verify", "--strict", "--deep"};
  auto args = [&](std::string path, std::vector<std::string> extra = {}) {
    std::vector<std::string> a = verify;
    a.push_back(path);
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  EXPECT_EQ(Tool("codesign", args(good)), (Printed{"", 0}));
  EXPECT_EQ(Tool("codesign", args(good, {"-r=anchor apple generic"})), (Printed{"", 0}));
  EXPECT_EQ(Tool("codesign", args(bad)), (Printed{bad + ": code object is not signed at all\n", 1}));
  EXPECT_EQ(Tool("codesign", args(mac.root() + "/nothing")),
            (Printed{mac.root() + "/nothing: No such file or directory\n", 1}));
  EXPECT_EQ(Tool("codesign", {"-s", "-", good}).status, 2);
}

TEST_F(FakeMacTest, AlertsAnswerAsTheDesktopSays) {
  const std::string confirm =
      R"(display alert "Uninstall \"X\"" message "Line 1\nLine 2" as warning buttons {"Cancel", "Uninstall"} default button "Cancel")";
  const std::string info = R"(display alert "Note" message "Done" as informational)";
  const std::string buttonOnly = "button returned of result";
  // The runner names the failing range of the first line.
  auto failed = [](const std::string& line, std::string_view text) {
    return Printed{fmt::format("0:{}: {}\n", line.size(), text), 1};
  };
  struct Case {
    std::string name;
    SimulatedMac::Desktop desktop;
    std::vector<std::string> args;
    Printed want;
    bool shown;
  } cases[] = {
      {"uninstall clicked", {true, "Uninstall", true}, {"-e", confirm, "-e", buttonOnly}, {"Uninstall\n", 0}, true},
      {"default button cancels", {}, {"-e", confirm, "-e", buttonOnly},
       failed(confirm, "execution error: User canceled. (-128)"), true},
      {"cancel clicked", {true, "Cancel", true}, {"-e", confirm}, failed(confirm, "execution error: User canceled. (-128)"), true},
      {"informational", {true, "Uninstall", true}, {"-e", info}, {"button returned:OK\n", 0}, true},
      {"no session", {false, "Uninstall", true}, {"-e", info},
       failed(info, "execution error: No user interaction allowed. (-1713)"), false},
      {"not a statement it knows", {}, {"-e", "beep 3"},
       failed("beep 3", "syntax error: A unknown token can’t go here. (-2740)"), false},
  };
  for (const Case& c : cases) {
    mac.Update([&](SimulatedMac::State& s) {
      s.alerts.clear();
      s.desktop = c.desktop;
    });
    EXPECT_EQ(Tool("osascript", c.args), c.want) << c.name;
    EXPECT_EQ(mac.Alerts().size(), c.shown ? 1u : 0u) << c.name;
  }
  EXPECT_EQ(mac.Alerts().size(), 0u);
  mac.SetDesktop({});
  Tool("osascript", {"-e", confirm});
  Tool("osascript", {"-e", info});
  EXPECT_EQ(mac.Alerts(), (std::vector<SimulatedMac::ShownAlert>{
                              {"Uninstall \"X\"", "Line 1\nLine 2", "warning", {"Cancel", "Uninstall"}},
                              {"Note", "Done", "informational", {}}}));
}

TEST_F(FakeMacTest, ShellScriptsRunAsTheAdministratorUnlessRefused) {
  auto script = [](std::string command) {
    return std::vector<std::string>{"-e", "do shell script \"" + command + "\" with administrator privileges"};
  };
  EXPECT_EQ(Tool("osascript", script("printf 'a\\nb\\n'; echo ignored >&2")), (Printed{"a\rb\n", 0}));
  EXPECT_EQ(Tool("osascript", script("echo \\\"quoted\\\"")), (Printed{"quoted\n", 0}));
  auto failed = [&](const std::string& command, std::string_view text) {
    return Printed{fmt::format("0:{}: execution error: {}\n", script(command)[1].size(), text), 1};
  };
  EXPECT_EQ(Tool("osascript", script("echo oops >&2; exit 3")), failed("echo oops >&2; exit 3", "oops (3)"));
  std::string marker = mac.dir().Path("ran");
  mac.SetDesktop({true, "", false});
  EXPECT_EQ(Tool("osascript", script("touch " + marker)), failed("touch " + marker, "User canceled. (-128)"));
  mac.SetDesktop({false, "", true});
  EXPECT_EQ(Tool("osascript", script("touch " + marker)).status, 1);
  EXPECT_FALSE(vntl::common::Exists(marker));
}

}  // namespace
}  // namespace vntl::testing
