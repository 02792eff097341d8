// The helper installed as scripts/run installs it, reached through the
// real sudo and the package's rule by other accounts, on a machine whose
// DNS is a plain /etc/resolv.conf; all inside the test's own network and
// mount namespace.
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file.h"
#include "network/linux_system_dns.h"
#include "network/system_dns.h"
#include "platform/process.h"
#include "testing/install/linux_install.h"
#include "testing/server/server_sandbox.h"

namespace vntl {
namespace {

constexpr const char* kOriginal = "# written by the network's DHCP client\nnameserver 192.168.1.1\nsearch corp.example\n";

struct Account {
  const char* name;
  uid_t uid;
  gid_t gid;
};
constexpr Account kNobody = {"nobody", 65534, 65534};    // made a member of vantrel below
constexpr Account kWebServer = {"www-data", 33, 33};  // any other account

class InstalledHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installs over /usr/local in its own mount namespace: needs root";
    box_.Enter({});
    testing::InstallLikeScriptsRun(box_.tmp(), {kNobody.name});
    ASSERT_TRUE(common::WriteFile("/etc/resolv.conf", kOriginal, 0644).has_value());
  }

  // The agent's system tools with every command run as `who`.
  static network::LinuxTools ToolsOf(const Account& who) {
    network::LinuxTools tools = network::LinuxTools::Default();
    tools.privilegedHelper = testing::kInstalledHelper;
    const std::vector<std::string> as = testing::AsAccount(who.uid, who.gid);
    tools.runner = [as](const std::vector<std::string>& argv, const platform::RunOptions& opts) {
      std::vector<std::string> full = as;
      full.insert(full.end(), argv.begin(), argv.end());
      return platform::Run(full, opts);
    };
    return tools;
  }

  static std::string ResolvConf() { return common::ReadFile("/etc/resolv.conf").value_or(""); }

  testing::ServerSandbox box_;
};

// Any account may try; only members of the group vantrel get the helper run.
TEST_F(InstalledHelperTest, OnlyMembersOfTheGroupMayChangeTheSystemDNS) {
  // An account outside the group: sudo refuses every verb, nothing changes,
  // and the agent's side tells the refusal apart.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"set-dns-servers", "resolv.conf", "127.0.0.2"}, {"restore-dhcp-dns", "resolv.conf"}, {"ping"}}) {
    std::vector<std::string> argv = testing::AsAccount(kWebServer.uid, kWebServer.gid);
    argv.insert(argv.end(), {"sudo", "-n", testing::kInstalledHelper});
    argv.insert(argv.end(), args.begin(), args.end());
    platform::RunResult raw = platform::Run(argv, platform::RunOptions::CombinedOutput());
    EXPECT_EQ(raw.exit_code, 1) << args[0] << ": " << raw.out;
    EXPECT_EQ(ResolvConf(), kOriginal);
  }
  Result<void> refused = network::linuxPrivilegedHelper(ToolsOf(kWebServer), {"set-dns-servers", "resolv.conf", "127.0.0.1"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(network::ErrNotPermitted)) << refused.error().message();
  EXPECT_EQ(refused.error().message(), "sudo refused the privileged helper: this user may not change the system DNS");
  EXPECT_EQ(ResolvConf(), kOriginal);

  // The member: the change is made, and the helper's own refusal is not
  // sudo's.
  const network::LinuxTools member = ToolsOf(kNobody);
  ASSERT_TRUE(network::linuxPrivilegedHelper(member, {"set-dns-servers", "resolv.conf", "127.0.0.1"}));
  EXPECT_EQ(ResolvConf(), "# Set by Vantrel; the previous file returns when DNS is handed back.\n"
                          "nameserver 127.0.0.1\n# written by the network's DHCP client\nsearch corp.example\n");
  Result<void> helperRefused = network::linuxPrivilegedHelper(member, {"set-dns-servers", "Ethernet", "127.0.0.1"});
  ASSERT_FALSE(helperRefused);
  EXPECT_FALSE(helperRefused.error().Is(network::ErrNotPermitted));
  EXPECT_EQ(helperRefused.error().message(), "exit status 1");
  ASSERT_TRUE(network::linuxPrivilegedHelper(member, {"restore-dhcp-dns", "resolv.conf"}));
  EXPECT_EQ(ResolvConf(), kOriginal);
}

}  // namespace
}  // namespace vntl
