#include "uninstall/uninstall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/file.h"
#include "common/path.h"
#include "testing/fakemac/simulated_mac.h"

namespace vntl::uninstall {
namespace {

using Call = testing::SimulatedMac::Call;
using Calls = std::vector<Call>;
using ::testing::IsEmpty;

// Captures what Run prints.
class Output {
 public:
  Output() : file_(open_memstream(&buf_, &size_)) {}
  ~Output() {
    std::fclose(file_);
    std::free(buf_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(buf_, size_);
  }

 private:
  char* buf_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

const char* const kInstalledFiles[] = {
    "/Library/LaunchDaemons/com.vantrel.dns.plist",
    "/etc/sudoers.d/vantrel",
    "/usr/local/bin/vntl-privileged-helper",
    "/usr/local/bin/vntl-uninstall-helper",
    "/var/db/receipts/com.vantrel.pkg.bom",
    "/var/db/receipts/com.vantrel.pkg.plist",
    "/usr/local/bin/dravik-agent",
    "/usr/local/bin/vantrel-dns",
    "/Applications/Vantrel.app/Contents/MacOS/dravik-agent",
    "/Applications/Vantrel.app/Contents/Resources/brand.yaml",
};

class UninstallTest : public ::testing::Test {
 protected:
  UninstallTest() {
    for (const char* f : kInstalledFiles) mac.dir().WriteFile(std::string("root") + f, "x");
    config = mac.dir().WriteFile("root/usr/local/etc/vantrel/brand.yaml", "product: {}\n");
    loginItem = mac.dir().WriteFile("root/Users/alice/Library/LaunchAgents/com.vantrel.agent.plist", "<plist/>");
    mac.Update([](testing::SimulatedMac::State& s) {
      s.consoleUser = "alice";
      s.processes = {"mDNSResponder", "dravik-agent", "vantrel-dns"};
      s.launchd = {"system/com.vantrel.dns", "gui/501/com.vantrel.agent"};
      s.receipts = {"com.vantrel.pkg"};
    });
  }

  System sys(uid_t euid = 0) {
    System s = System::Default();
    s.root = mac.root();
    s.euid = [euid] { return euid; };
    s.lookupUser = [this](const std::string& name) -> std::optional<UserRecord> {
      auto it = users.find(name);
      if (it == users.end()) return std::nullopt;
      return it->second;
    };
    s.out = out.file();
    return s;
  }

  bool Installed(const std::string& path) const { return common::Exists(mac.root() + path); }

  testing::SimulatedMac mac;
  std::map<std::string, UserRecord> users = {{"alice", {501, ""}}, {"bob", {502, "/home/bob"}}};
  Output out;
  std::string config, loginItem;
  const std::string finalMessage = "Vantrel service removed. Config left at " + mac.root() +
                                   "/usr/local/etc/vantrel (remove manually if desired).\n";
};

TEST_F(UninstallTest, RemovesEverythingInOrderAndKeepsTheConfiguration) {
  ASSERT_TRUE(uninstall::Run(sys()));
  EXPECT_EQ(mac.Calls(), (Calls{{"launchctl", "bootout", "system/com.vantrel.dns"},
                                {"pkill", "-x", "dravik-agent"},
                                {"pkill", "-x", "vantrel-dns"},
                                {"stat", "-f%Su", "/dev/console"},
                                {"launchctl", "bootout", "gui/501/com.vantrel.agent"},
                                {"pkgutil", "--forget", "com.vantrel.pkg"}}));
  for (const char* f : kInstalledFiles) EXPECT_FALSE(Installed(f)) << f;
  EXPECT_FALSE(Installed("/Applications/Vantrel.app"));
  // A user without a home directory in the database has it under /Users.
  EXPECT_FALSE(common::Exists(loginItem));
  EXPECT_TRUE(common::Exists(config));
  EXPECT_EQ(out.text(), finalMessage);

  testing::SimulatedMac::State s = mac.Get();
  EXPECT_THAT(s.launchd, IsEmpty());
  EXPECT_EQ(s.processes, std::vector<std::string>{"mDNSResponder"});
  EXPECT_THAT(s.receipts, IsEmpty());
}

TEST_F(UninstallTest, NotRootDoesNothing) {
  auto r = uninstall::Run(sys(501));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "uninstall must run as root");
  EXPECT_THAT(mac.Calls(), IsEmpty());
  for (const char* f : kInstalledFiles) EXPECT_TRUE(Installed(f)) << f;
  EXPECT_EQ(out.text(), "");
}

TEST_F(UninstallTest, LoginWindowAtTheConsoleLeavesLoginItemsAlone) {
  mac.SetConsoleUser("loginwindow");
  ASSERT_TRUE(uninstall::Run(sys()));
  EXPECT_TRUE(common::Exists(loginItem));
  EXPECT_THAT(mac.CallsTo("launchctl"), (Calls{{"launchctl", "bootout", "system/com.vantrel.dns"}}));
  for (const char* f : kInstalledFiles) EXPECT_FALSE(Installed(f)) << f;
  EXPECT_EQ(out.text(), finalMessage);
}

TEST_F(UninstallTest, NothingInstalledStillEndsWithTheMessage) {
  ASSERT_TRUE(uninstall::Run(sys()));
  out.text();
  mac.ClearCalls();
  Output again;
  System s = sys();
  s.out = again.file();
  ASSERT_TRUE(uninstall::Run(s));
  EXPECT_EQ(again.text(), finalMessage);
  EXPECT_EQ(mac.Calls().size(), 6u);

  // Even the tools may be missing.
  System bare = sys();
  bare.root = mac.dir().MakeDir("empty");
  Output third;
  bare.out = third.file();
  ASSERT_TRUE(uninstall::Run(bare));
  EXPECT_EQ(third.text(), "Vantrel service removed. Config left at " + bare.root +
                              "/usr/local/etc/vantrel (remove manually if desired).\n");
}

// The user owns everything below the home folder. A link there must not let
// root delete a file of the login item's name elsewhere.
TEST_F(UninstallTest, LinksBelowTheHomeFolderAreNotFollowed) {
  const std::string home = "root/Users/alice";
  const std::string plist = "com.vantrel.agent.plist";
  struct Case {
    const char* name;
    std::string link, target;  // the link below the home folder and where it points
    std::string victim;        // a file that must survive
    bool linkRemoved;
  } cases[] = {
      {"LaunchAgents linked", home + "/Library/LaunchAgents", mac.dir().MakeDir("root/Library/LaunchDaemons"),
       "root/Library/LaunchDaemons/" + plist, false},
      {"Library linked", home + "/Library", mac.dir().MakeDir("root/System/Library"),
       "root/System/Library/LaunchAgents/" + plist, false},
      // A link in the login item's own place is the user's file: it goes.
      {"login item linked", home + "/Library/LaunchAgents/" + plist, mac.dir().Path("root/etc/" + plist),
       "root/etc/" + plist, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(mac.dir().Path(home));
    const std::string victim = mac.dir().WriteFile(c.victim, "system file");
    mac.dir().MakeDir(common::Dir(c.link));
    const std::string link = mac.dir().Symlink(c.target, c.link);
    ASSERT_TRUE(uninstall::Run(sys())) << c.name;
    EXPECT_TRUE(common::Exists(victim)) << c.name;
    EXPECT_EQ(std::filesystem::is_symlink(link), !c.linkRemoved) << c.name;
  }
}

// A hung tool must not keep the removal, run as root, from ending.
TEST_F(UninstallTest, EveryCommandHasATimeLimit) {
  std::vector<std::string> untimed;
  System s = sys();
  s.runner = [&untimed](const std::vector<std::string>& argv, const platform::RunOptions& o) {
    if (o.timeout != kToolTimeout) untimed.push_back(argv[0]);
    return platform::Run(argv, o);
  };
  ASSERT_TRUE(uninstall::Run(s));
  EXPECT_EQ(mac.Calls().size(), 6u);
  EXPECT_THAT(untimed, IsEmpty());
}

TEST_F(UninstallTest, ConsoleUser) {
  struct Case {
    std::optional<std::string> owner;
    std::optional<std::string> uid, home;
  } cases[] = {
      {"alice", "501", "/Users/alice"},           {" bob\n", "502", "/home/bob"},
      {"root", std::nullopt, std::nullopt},       {"loginwindow", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},           {"carol", std::nullopt, std::nullopt},  // not in the user database
      {std::nullopt, std::nullopt, std::nullopt},                                         // the lookup tool fails
  };
  for (const Case& c : cases) {
    mac.SetConsoleUser(c.owner);
    std::optional<ConsoleUser> user = consoleUser(sys());
    ASSERT_EQ(user.has_value(), c.uid.has_value()) << c.owner.value_or("<none>");
    if (!user) continue;
    EXPECT_EQ(user->uid, *c.uid);
    EXPECT_EQ(user->home, *c.home);
  }
}

}  // namespace
}  // namespace vntl::uninstall
