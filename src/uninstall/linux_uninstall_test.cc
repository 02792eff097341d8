#include "uninstall/linux_uninstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/file.h"
#include "testing/temp_dir.h"

namespace vntl::uninstall {
namespace {

constexpr uid_t kUser = 65534;  // nobody: a user that exists on every machine

// The removal on a root folder of its own, with a recording runner and the
// user's files owned by that user.
class LinuxUninstallTest : public ::testing::Test {
 protected:
  LinuxUninstallTest() : out_(open_memstream(&text_, &size_)) {
    ::chmod(tmp_.path().c_str(), 0755);
    home_ = tmp_.Path("home/pat");
    for (const char* f : {"home/pat/.config/autostart/vantrel.desktop", "home/pat/.config/autostart/other.desktop",
                          "home/pat/.local/state/vantrel/state.json", "home/pat/.local/state/vantrel/logs/q.log",
                          "home/pat/.local/state/other/keep", "run/user/65534/vantrel/control.sock",
                          "run/user/65534/keep"}) {
      tmp_.WriteFile(f, "x");
    }
    ChownTree(tmp_.Path("home/pat"));
    ChownTree(tmp_.Path("run/user/65534"));
  }
  ~LinuxUninstallTest() override {
    std::fclose(out_);
    std::free(text_);
  }

  static void ChownTree(const std::string& dir) {
    ::chown(dir.c_str(), kUser, kUser);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      ::lchown(e.path().c_str(), kUser, kUser);
    }
  }

  LinuxSystem Sys(uid_t euid, std::map<std::string, std::string> env) {
    LinuxSystem s;
    s.root = tmp_.path();
    s.runner = [this](const std::vector<std::string>& argv, const platform::RunOptions&) {
      calls_.push_back(argv);
      return platform::RunResult{};
    };
    s.euid = [euid] { return euid; };
    s.getenv = [env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    s.lookupUid = [](uid_t uid) -> std::optional<UserRecord> {
      if (uid != kUser) return std::nullopt;
      return UserRecord{kUser, "/home/pat", kUser};
    };
    s.dnsServices = [] { return std::vector<std::string>{"Wired connection 1", "wlan0"}; };
    s.out = out_;
    return s;
  }
  bool Exists(const std::string& rel) const { return common::Exists(tmp_.Path(rel)); }
  std::string Out() {
    std::fflush(out_);
    return std::string(text_, size_);
  }

  testing::TempDir tmp_;
  std::string home_;
  std::vector<std::vector<std::string>> calls_;
  char* text_ = nullptr;
  size_t size_ = 0;
  std::FILE* out_;
};

const char kMessage[] = "Vantrel removed; remove the package with your package manager (dpkg -r vantrel).\n";

TEST_F(LinuxUninstallTest, RemovesTheUsersPartAndResetsDNS) {
  ASSERT_TRUE(RunLinux(Sys(0, {{"PKEXEC_UID", "65534"}})).has_value());
  const std::string helper = tmp_.path() + "/usr/lib/vantrel/vntl-privileged-helper";
  EXPECT_EQ(calls_, (std::vector<std::vector<std::string>>{
                        {tmp_.path() + "/usr/bin/pkill", "-x", "-U", "65534", "dravik-agent"},
                        {helper, "restore-dhcp-dns", "Wired connection 1"},
                        {helper, "restore-dhcp-dns", "wlan0"}}));
  EXPECT_FALSE(Exists("home/pat/.config/autostart/vantrel.desktop"));
  EXPECT_FALSE(Exists("home/pat/.local/state/vantrel"));
  EXPECT_FALSE(Exists("run/user/65534/vantrel"));
  for (const char* kept : {"home/pat/.config/autostart/other.desktop", "home/pat/.local/state/other/keep",
                           "run/user/65534/keep"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  EXPECT_EQ(Out(), kMessage);
}

TEST_F(LinuxUninstallTest, NotRootDoesNothing) {
  auto r = RunLinux(Sys(1000, {{"PKEXEC_UID", "65534"}}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "uninstall must run as root");
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(Exists("home/pat/.local/state/vantrel/state.json"));
  EXPECT_EQ(Out(), "");
}

TEST_F(LinuxUninstallTest, WithoutAUserOnlyDNSIsReset) {
  for (auto env : std::vector<std::map<std::string, std::string>>{
           {}, {{"PKEXEC_UID", "0"}}, {{"PKEXEC_UID", "65534x"}}, {{"SUDO_UID", "4242"}}}) {
    calls_.clear();
    ASSERT_TRUE(RunLinux(Sys(0, env)).has_value());
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[0][1], "restore-dhcp-dns");
    EXPECT_TRUE(Exists("home/pat/.local/state/vantrel/state.json"));
  }
  calls_.clear();
  ASSERT_TRUE(RunLinux(Sys(0, {{"SUDO_UID", "65534"}})).has_value());
  EXPECT_EQ(calls_.size(), 3u);
  EXPECT_FALSE(Exists("home/pat/.local/state/vantrel"));
}

// The user owns the folders above the removed ones: a link planted there
// must not make root delete a system folder of the same name.
TEST_F(LinuxUninstallTest, ALinkInTheHomeCannotLeadRootElsewhere) {
  const std::string system = tmp_.WriteFile("var/lib/precious/vantrel/data", "x");
  std::filesystem::remove_all(tmp_.Path("home/pat/.local/state"));
  ASSERT_EQ(::symlink(tmp_.Path("var/lib/precious").c_str(), tmp_.Path("home/pat/.local/state").c_str()), 0);
  ASSERT_TRUE(RunLinux(Sys(0, {{"PKEXEC_UID", "65534"}})).has_value());
  EXPECT_TRUE(common::Exists(system));
  EXPECT_FALSE(Exists("home/pat/.config/autostart/vantrel.desktop"));
}

}  // namespace
}  // namespace vntl::uninstall
