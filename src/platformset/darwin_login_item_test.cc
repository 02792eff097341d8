// The login item against the simulated Mac's launchd: what is written,
// when it is left alone, and how the two launch-control runs end.
#include "platformset/darwin_login_item.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file.h"
#include "platformset/test_darwin.h"

namespace vntl::platformset {
namespace {

using testing::ScopedEnv;
using testing::SimulatedMac;

// The label that both the plist and the service name are expected to carry.
constexpr char kLabel[] = "com.vantrel.agent";

// Compares the whole property list text, so any change to the head, the keys or the tail shows up
// here.
TEST(LoginItemPlistTest, IsTheLaunchAgentByteForByte) {
  EXPECT_EQ(loginItemPlist("/Applications/Vantrel.app/Contents/MacOS/dravik-agent"),
            R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>Label</key>
    <string>com.vantrel.agent</string>
    <key>ProgramArguments</key>
    <array>
        <string>/Applications/Vantrel.app/Contents/MacOS/dravik-agent</string>
    </array>
    <key>RunAtLoad</key>
    <true/>
    <key>KeepAlive</key>
    <false/>
    <key>ProcessType</key>
    <string>Interactive</string>
    <key>LimitToSessions</key>
    <array>
        <string>Aqua</string>
    </array>
</dict>
</plist>
)");
}

TEST(LoginItemPlistTest, EscapesTheExecutablePathOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"/Apps/A & B <x>.app", "/Apps/A &amp; B &lt;x&gt;.app"},
      {"it's \"quoted\"", "it's \"quoted\""},
      {"&amp;", "&amp;amp;"},
  };
  for (const Case& c : cases) EXPECT_EQ(plistEscape(c.in), c.want) << c.in;

  // In the full plist only the executable path is escaped. The label line is checked to stay as it
  // is.
  std::string plist = loginItemPlist("/Apps/R&D <beta>/Contents/MacOS/dravik-agent");
  EXPECT_NE(plist.find("        <string>/Apps/R&amp;D &lt;beta&gt;/Contents/MacOS/dravik-agent</string>\n"),
            std::string::npos);
  EXPECT_NE(plist.find(std::string("    <string>") + kLabel + "</string>\n"), std::string::npos);
}

class DarwinLoginItemTest : public ::testing::Test {
 protected:
  // HOME points into the simulated root, so the plist lands under home/Library/LaunchAgents there.
  DarwinLoginItemTest() : home_("HOME", mac.dir().MakeDir("home").c_str()) {}

  // An app bundle with the agent's executable in it, unless told otherwise.
  brand::BundleRoot Bundle(bool withExecutable = true) {
    // The bundle folder always exists and is reported as found. Only the agent executable inside
    // it is optional.
    std::string root = mac.dir().MakeDir("Apps/Vantrel Beta.app");
    // `exe` keeps the full path, so tests can build the expected plist from it.
    if (withExecutable) exe = mac.dir().WriteFile("Apps/Vantrel Beta.app/Contents/MacOS/dravik-agent", "", 0755);
    return {root, true};
  }

  Result<void> Ensure(const brand::BundleRoot& bundle) {
    return DarwinLoginItem(SimulatedDarwinTools(mac), bundle).Ensure();
  }

  std::string PlistPath() const { return mac.dir().Path(std::string("home/Library/LaunchAgents/") + kLabel + ".plist"); }
  // The current user's launchd domain, built the same way bootstrapLoginItem builds it from
  // getuid.
  std::string Domain() const { return "gui/" + std::to_string(::getuid()); }
  std::vector<SimulatedMac::Call> BothRuns() const {
    // The unload of domain/label, then the load of the plist into the domain. Every Ensure that
    // reaches bootstrapping makes both runs in this order.
    return {{"launchctl", "bootout", Domain() + "/" + kLabel}, {"launchctl", "bootstrap", Domain(), PlistPath()}};
  }

  SimulatedMac mac;
  ScopedEnv home_;
  std::string exe;
};

TEST_F(DarwinLoginItemTest, OutsideABundleNothingIsWrittenOrRun) {
  struct Case {
    std::string name;
    brand::BundleRoot bundle;
  } cases[] = {
      {"no bundle", {}},
      {"bundle without the agent", Bundle(/*withExecutable=*/false)},
  };
  for (const Case& c : cases) {
    // Both cases succeed without creating the plist or running anything.
    EXPECT_TRUE(Ensure(c.bundle)) << c.name;
    EXPECT_FALSE(common::Exists(PlistPath())) << c.name;
    EXPECT_EQ(mac.Calls().size(), 0u) << c.name;
  }
}

TEST_F(DarwinLoginItemTest, WritesTheFileUnlessItAlreadySaysTheSameAndLoadsItEveryTime) {
  brand::BundleRoot bundle = Bundle();
  const std::string plist = loginItemPlist(exe);
  struct Case {
    std::string name;
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"first start", std::nullopt, plist},
      {"same text", plist, plist},
      {"only surrounding white space differs", "\n  " + plist + "\n\n", "\n  " + plist + "\n\n"},
      {"other text", "<plist/>\n", plist},
      {"other executable", loginItemPlist("/usr/local/bin/dravik-agent"), plist},
  };
  for (const Case& c : cases) {
    ::unlink(PlistPath().c_str());
    if (c.before) mac.dir().WriteFile(PlistPath().substr(mac.dir().path().size() + 1), *c.before);
    mac.ClearCalls();
    EXPECT_TRUE(Ensure(bundle)) << c.name;
    // When only white space surrounds the same text, the old file stays byte for byte, white space
    // included. Other text or another executable is replaced with the fresh plist.
    EXPECT_EQ(common::ReadFile(PlistPath()).value_or("?"), c.after) << c.name;
    // The launch-control runs happen in every case, even when the file was left alone.
    EXPECT_EQ(mac.Calls(), BothRuns()) << c.name;
  }
  struct stat st;
  ASSERT_EQ(::stat(mac.dir().Path("home/Library/LaunchAgents").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // After repeated unloads and loads, the simulated launchd holds the service exactly once.
  EXPECT_EQ(mac.Get().launchd, std::vector<std::string>{Domain() + "/" + kLabel});
}

TEST_F(DarwinLoginItemTest, BootstrapOutcomes) {
  brand::BundleRoot bundle = Bundle();
  const std::vector<std::string> bootout = {"launchctl", "bootout", Domain() + "/" + kLabel};
  const std::vector<std::string> bootstrap = {"launchctl", "bootstrap", Domain(), PlistPath()};

  // The service stays loaded because the unload fails; the load then
  // reports it as already there, which is what was wanted.
  mac.Update([&](SimulatedMac::State& s) { s.launchd = {Domain() + "/" + kLabel}; });
  mac.SetOutput(bootout, "Boot-out failed: 1: Operation not permitted\n", 1);
  EXPECT_TRUE(Ensure(bundle));

  // A real load failure puts the exit status and the trimmed output into the message.
  mac.SetOutput(bootstrap, "Bootstrap failed: 5: Input/output error\n", 5);
  Result<void> failed = Ensure(bundle);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "login item bootstrap: exit status 5 (Bootstrap failed: 5: Input/output error)");

  platform::DarwinTools missing = SimulatedDarwinTools(mac);
  // With no launch-control tool, the run error is the exec failure and the output is empty, which
  // gives the trailing "()".
  missing.launchControl = mac.root() + "/bin/no-launchctl";
  failed = DarwinLoginItem(missing, bundle).Ensure();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "login item bootstrap: fork/exec " + missing.launchControl + ": no such file or directory ()");
}

TEST_F(DarwinLoginItemTest, FileProblemsAreReturned) {
  brand::BundleRoot bundle = Bundle();
  {
    // Unsetting HOME fails before any file or launch-control work.
    ScopedEnv noHome("HOME", nullptr);
    Result<void> r = Ensure(bundle);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "home directory unavailable");
  }
  // A file where Library should be makes MkdirAll fail. The error reaches the caller unchanged,
  // and no run is made.
  mac.dir().WriteFile("home/Library", "a file where the folder belongs");
  Result<void> r = Ensure(bundle);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "mkdir " + mac.dir().Path("home/Library") + ": not a directory");
  EXPECT_EQ(mac.Calls().size(), 0u);
}

}  // namespace
}  // namespace vntl::platformset
