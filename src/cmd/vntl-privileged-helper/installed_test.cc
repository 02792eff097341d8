// The helper installed as scripts/run installs it, reached through the
// real sudo and the package's rule by other accounts, on a machine whose
// DNS is a plain /etc/resolv.conf read by glibc's own resolver; all inside
// the test's own network and mount namespace.
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/strings.h"
#include "dnsmsg/names.h"
#include "network/dns_order.h"
#include "network/helper_run.h"
#include "network/linux_resolvconf.h"
#include "network/linux_system_dns.h"
#include "network/system_dns.h"
#include "platform/process.h"
#include "testing/dns/dns_server.h"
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
constexpr Account kNobody = {"nobody", 65534, 65534};  // made a member of vantrel below
constexpr Account kWebServer = {"www-data", 33, 33};  // any other account
constexpr Account kDaemon = {"daemon", 1, 1};         // a second member, another user's agent

class InstalledHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installs over /usr/local in its own mount namespace: needs root";
    // The network's resolver and two public ones, for glibc to ask.
    box_.Enter({"192.168.1.1/32", "1.1.1.1/32", "8.8.8.8/32"});
    testing::InstallLikeScriptsRun(box_.tmp(), {kNobody.name, kDaemon.name});
    ASSERT_TRUE(common::WriteFile("/etc/resolv.conf", kOriginal, 0644).has_value());
  }

  // The agent's system tools with every command run as `who`.
  static platform::LinuxTools ToolsOf(const Account& who) {
    platform::LinuxTools tools = platform::LinuxTools::Default();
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
  static std::string Saved() { return common::ReadFile("/var/lib/vantrel/resolv.conf.dhcp").value_or("<none>"); }

  // What the agent of `who` does while its local cache is in effect: the
  // local server first on every active service, through its own ordering.
  static network::ServicesChanged PointAtLocalServer(const Account& who, const std::vector<std::string>& primaries) {
    platform::LinuxTools tools = ToolsOf(who);
    auto backend = std::make_shared<network::LinuxResolvConf>(tools);
    network::LinuxDHCP dhcp(tools, backend);
    network::LinuxLocalDNS services(backend);
    return network::platformEnsureLocalDNSFirst("127.0.0.1", primaries, &dhcp, &services);
  }

  testing::ServerSandbox box_;
};

// Any account may try; only members of the group vantrel get the helper run.
TEST_F(InstalledHelperTest, OnlyMembersOfTheGroupMayChangeTheSystemDNS) {
  // An account outside the group: sudo refuses every verb, nothing changes,
  // and the agent's side tells the refusal apart.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"set-dns-servers", "resolv.conf", "127.0.0.2"}, {"restore-dhcp-dns", "resolv.conf"}, {"ping"}}) {
    std::vector<std::string> argv = testing::AsAccount(kWebServer.uid, kWebServer.gid);
    argv.insert(argv.end(), {"env", "LC_ALL=C", "sudo", "-n", testing::kInstalledHelper});
    argv.insert(argv.end(), args.begin(), args.end());
    platform::RunResult raw = platform::Run(argv, platform::RunOptions::CombinedOutput());
    EXPECT_EQ(raw.exitCode, 1) << args[0] << ": " << raw.out;
    // sudo's own refusal, not the helper refusing the arguments.
    EXPECT_TRUE(network::sudoRefused(raw.out)) << args[0] << ": " << raw.out;
    EXPECT_EQ(ResolvConf(), kOriginal);
  }
  Result<void> refused = network::linuxPrivilegedHelper(ToolsOf(kWebServer), {"set-dns-servers", "resolv.conf", "127.0.0.1"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(network::ErrNotPermitted)) << refused.error().message();
  EXPECT_EQ(refused.error().message(), "sudo refused the privileged helper: this user may not change the system DNS");
  EXPECT_EQ(ResolvConf(), kOriginal);

  // The member: the change is made, and the helper's own refusal is not
  // sudo's.
  const platform::LinuxTools member = ToolsOf(kNobody);
  ASSERT_TRUE(network::linuxPrivilegedHelper(member, {"set-dns-servers", "resolv.conf", "127.0.0.1"}));
  EXPECT_EQ(ResolvConf(), "# Set by Vantrel; the previous file returns when DNS is handed back.\n"
                          "nameserver 127.0.0.1\n# written by the network's DHCP client\nsearch corp.example\n"
                          "options timeout:1\n");
  Result<void> helperRefused = network::linuxPrivilegedHelper(member, {"set-dns-servers", "Ethernet", "127.0.0.1"});
  ASSERT_FALSE(helperRefused);
  EXPECT_FALSE(helperRefused.error().Is(network::ErrNotPermitted));
  EXPECT_EQ(helperRefused.error().message(), "exit status 1");
  ASSERT_TRUE(network::linuxPrivilegedHelper(member, {"restore-dhcp-dns", "resolv.conf"}));
  EXPECT_EQ(ResolvConf(), kOriginal);
}

std::string Nameservers(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : common::Lines(text)) {
    if (line.starts_with("nameserver ")) out.push_back(line.substr(11));
  }
  return common::Join(out, " ");
}

// A network whose DHCP handed out a public resolver outside the list (an
// ISP's) and an IPv6 one: the helper reads them itself from the original
// and takes the file over; it refuses what no one handed out.
TEST_F(InstalledHelperTest, TheNetworksOwnServersAreTakenOverAndNothingElse) {
  const std::string original = "nameserver 203.0.113.53\nnameserver fd00::53\nsearch isp.example\n";
  ASSERT_TRUE(common::WriteFile("/etc/resolv.conf", original, 0644).has_value());
  const platform::LinuxTools member = ToolsOf(kNobody);

  network::ServicesChanged changed = PointAtLocalServer(kNobody, {"1.1.1.1", "8.8.8.8"});
  ASSERT_TRUE(changed.status) << changed.status.error().message();
  EXPECT_EQ(changed.count, 1);
  EXPECT_EQ(Nameservers(ResolvConf()), "127.0.0.1 203.0.113.53 1.1.1.1");
  // As the system now holds it: the next pass changes nothing.
  changed = PointAtLocalServer(kNobody, {"1.1.1.1", "8.8.8.8"});
  ASSERT_TRUE(changed.status) << changed.status.error().message();
  EXPECT_EQ(changed.count, 0);
  // The IPv6 server behind the local one.
  ASSERT_TRUE(network::linuxPrivilegedHelper(member, {"set-dns-servers", "resolv.conf", "::1", "fd00::53"}));
  EXPECT_EQ(Nameservers(ResolvConf()), "::1 fd00::53");

  // What the network did not hand out, or a second loopback address, is
  // refused by the helper itself, whatever the agent side would let by.
  for (const std::vector<std::string>& servers : std::vector<std::vector<std::string>>{
           {"192.168.66.6"}, {"127.0.0.1", "127.0.0.2"}, {"127.0.0.1", "2001:db8::66"}, {"208.67.222.222"}}) {
    std::vector<std::string> argv = testing::AsAccount(kNobody.uid, kNobody.gid);
    argv.insert(argv.end(), {"sudo", "-n", testing::kInstalledHelper, "set-dns-servers", "resolv.conf"});
    argv.insert(argv.end(), servers.begin(), servers.end());
    platform::RunResult r = platform::Run(argv, platform::RunOptions::CombinedOutput());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out, "invalid DNS server: " + servers.back() + "\n");
  }
  EXPECT_EQ(Nameservers(ResolvConf()), "::1 fd00::53");
  ASSERT_TRUE(network::linuxPrivilegedHelper(member, {"restore-dhcp-dns", "resolv.conf"}));
  EXPECT_EQ(ResolvConf(), original);
}

// glibc's resolver asks the first three nameservers in order and takes a
// "no such name" as final: with the local server stopped, a name only the
// network's resolver knows still resolves, because it is second.
TEST_F(InstalledHelperTest, WithTheLocalServerStoppedTheNetworksNamesResolve) {
  testing::UDPTestServer network(
      [](const testing::DNSRequest& req) {
        const auto& q = req.query.question.at(0);
        if (q.type != 1 || q.name != "intranet.corp.example.") {
          return testing::DNSReply::Of(testing::Answer(req.query, {}, dnsmsg::kRcodeNameError));
        }
        return testing::DNSReply::Of(testing::Answer(req.query, {q.name + " 60 IN A 192.168.1.50"}));
      },
      "192.168.1.1:53");
  // The public resolvers have never heard of the network's names.
  testing::UDPTestServer cloudflare(
      [](const testing::DNSRequest& req) {
        return testing::DNSReply::Of(testing::Answer(req.query, {}, dnsmsg::kRcodeNameError));
      },
      "1.1.1.1:53");
  testing::UDPTestServer google(
      [](const testing::DNSRequest& req) {
        return testing::DNSReply::Of(testing::Answer(req.query, {}, dnsmsg::kRcodeNameError));
      },
      "8.8.8.8:53");
  const std::string original = "nameserver 192.168.1.1\nsearch corp.example\noptions timeout:1 attempts:1\n";
  ASSERT_TRUE(common::WriteFile("/etc/resolv.conf", original, 0644).has_value());
  auto lookup = [] {
    return platform::Run({"getent", "ahostsv4", "intranet.corp.example"}, platform::RunOptions::Output()).out;
  };
  ASSERT_NE(lookup().find("192.168.1.50"), std::string::npos);

  network::ServicesChanged changed = PointAtLocalServer(kNobody, {"1.1.1.1", "8.8.8.8"});
  ASSERT_TRUE(changed.status) << changed.status.error().message();
  EXPECT_EQ(Nameservers(ResolvConf()), "127.0.0.1 192.168.1.1 1.1.1.1");
  // Nothing listens on 127.0.0.1:53: the local server is stopped.
  EXPECT_NE(lookup().find("192.168.1.50"), std::string::npos) << ResolvConf();
}

// Two users' agents change the one resolv.conf: the kept original is always
// the system's file, whoever changes or restores, and in whatever order.
TEST_F(InstalledHelperTest, TwoUsersNeverLoseTheOriginalBetweenThem) {
  const platform::LinuxTools first = ToolsOf(kNobody);
  const platform::LinuxTools second = ToolsOf(kDaemon);
  ASSERT_TRUE(network::linuxPrivilegedHelper(first, {"set-dns-servers", "resolv.conf", "127.0.0.1"}));
  ASSERT_TRUE(network::linuxPrivilegedHelper(second, {"set-dns-servers", "resolv.conf", "127.0.0.1", "1.1.1.1"}));
  EXPECT_EQ(Saved(), kOriginal);

  // One pauses while the other keeps pointing here, over and over, at once.
  for (int round = 0; round < 10; ++round) {
    std::thread pause([&] { (void)network::linuxPrivilegedHelper(first, {"restore-dhcp-dns", "resolv.conf"}); });
    (void)network::linuxPrivilegedHelper(second, {"set-dns-servers", "resolv.conf", "127.0.0.1"});
    pause.join();
    const std::string now = ResolvConf();
    EXPECT_TRUE(now == kOriginal || Saved() == kOriginal) << "round " << round << ":\n" << now << Saved();
  }

  // Our file with its copy gone, as a lost race used to leave it: the other
  // user's change keeps nothing of ours as the original, and a restore says
  // the original is lost instead of handing back our own file.
  ASSERT_TRUE(network::linuxPrivilegedHelper(first, {"set-dns-servers", "resolv.conf", "127.0.0.1"}));
  ASSERT_EQ(::unlink("/var/lib/vantrel/resolv.conf.dhcp"), 0);
  ASSERT_TRUE(network::linuxPrivilegedHelper(second, {"set-dns-servers", "resolv.conf", "127.0.0.1", "1.1.1.1"}));
  EXPECT_EQ(Saved(), "<none>");
  EXPECT_FALSE(network::linuxPrivilegedHelper(first, {"restore-dhcp-dns", "resolv.conf"}));
  EXPECT_TRUE(ResolvConf().starts_with(network::LinuxResolvConf::kMarker)) << ResolvConf();
}

}  // namespace
}  // namespace vntl
