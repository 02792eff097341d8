// Runs the built helper as the agent does: as root through the simulated
// sudo, and as a normal user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/file.h"
#include "platform/process.h"
#include "testing/fakemac/simulated_mac.h"
#include "testing/temp_dir.h"
#include "testing/build_tree.h"

namespace {

// The program under test, in this build tree.
std::string HelperPath() { return vntl::testing::BuildTreePath(VNTL_PRIVILEGED_HELPER); }

using vntl::testing::SimulatedMac;

vntl::platform::RunResult RunProgram(const std::vector<std::string>& argv) {
  return vntl::platform::Run(argv, vntl::platform::RunOptions::SeparateOutput());
}

// setpriv switching to the unprivileged "nobody"; empty when this process
// cannot switch users (not really root).
std::vector<std::string> AsNobody() {
  std::vector<std::string> setpriv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  std::vector<std::string> probe = setpriv;
  probe.push_back("true");
  if (geteuid() != 0 || RunProgram(probe).exitCode != 0) return {};
  return setpriv;
}

TEST(PrivilegedHelperMainTest, UsageWithoutACommand) {
  vntl::platform::RunResult o = RunProgram({HelperPath()});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "usage: vntl-privileged-helper <command> [args...]\n");
}

TEST(PrivilegedHelperMainTest, PingAsRootIsSilent) {
  ASSERT_EQ(geteuid(), 0u) << "runs as root inside the test namespace";
  vntl::platform::RunResult o = RunProgram({HelperPath(), "ping"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
}

TEST(PrivilegedHelperMainTest, ANormalUserIsRefusedForEveryVerb) {
  std::vector<std::string> nobody = AsNobody();
  if (nobody.empty()) GTEST_SKIP() << "cannot switch to an unprivileged user here";
  for (const char* verb : {"ping", "set-dns-servers", "restore-dhcp-dns", "flush-dns-cache", "bogus"}) {
    std::vector<std::string> argv = nobody;
    argv.insert(argv.end(), {HelperPath(), verb, "Wi-Fi", "1.1.1.1"});
    vntl::platform::RunResult o = RunProgram(argv);
    EXPECT_EQ(o.exitCode, 1) << verb;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "privileged helper must run as root\n") << verb;
  }
}

TEST(PrivilegedHelperMainTest, ThroughSudoOnTheSimulatedMac) {
  SimulatedMac mac;
  mac.AddService("Wi-Fi", "en0", {"10.0.0.53"});
  std::string helper = mac.InstallPrivilegedHelper();
  std::string sudo = mac.ToolPath("sudo");

  vntl::platform::RunResult bad = RunProgram({sudo, "-n", helper, "set-dns-servers", "Wi-Fi", "8.8.8.8", "203.0.113.5"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "invalid DNS server: 203.0.113.5\n");
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ::testing::ElementsAre("10.0.0.53"));

  vntl::platform::RunResult ok = RunProgram({sudo, "-n", helper, "set-dns-servers", "Wi-Fi", "192.168.1.1", "1.1.1.1"});
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.out + ok.err, "");
  EXPECT_THAT(mac.DNSServers("Wi-Fi"), ::testing::ElementsAre("192.168.1.1", "1.1.1.1"));
}

// A refused argument is shown, but never across lines: a line feed in it
// would let a caller forge a second diagnostic line.
TEST(PrivilegedHelperMainTest, DiagnosticsStayOnOneLine) {
  SimulatedMac mac;
  mac.AddService("Wi-Fi", "en0");
  std::string helper = mac.InstallPrivilegedHelper();
  std::string sudo = mac.ToolPath("sudo");
  const struct {
    std::vector<std::string> args;
    const char* want;
  } cases[] = {
      {{"set-dns-servers", "Wi-Fi", "1.1.1.1\nprivileged helper must run as root"},
       "invalid DNS server: 1.1.1.1\\nprivileged helper must run as root\n"},
      {{"set-dns-servers", "Wi-Fi", "\x1b[2K\r10.0.0.1"}, "invalid DNS server: \\x1b[2K\\r10.0.0.1\n"},
      {{"restore-dhcp-dns", "Ethernet\t2"}, "unknown network service \"Ethernet\\t2\"\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {sudo, "-n", helper};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    vntl::platform::RunResult o = RunProgram(argv);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, c.want);
  }
}

TEST(PrivilegedHelperMainTest, TheProgramCarriesItsConstantsEncoded) {
  vntl::Result<std::string> bytes = vntl::common::ReadFile(HelperPath());
  ASSERT_TRUE(bytes);
  for (const char* plain : {"networksetup", "-setdnsservers", "set-dns-servers", "restore-dhcp-dns", "flush-dns-cache",
                            "dscacheutil", "-flushcache", "killall", "mDNSResponder"}) {
    EXPECT_EQ(bytes->find(plain), std::string::npos) << plain;
  }
}

// The installed program, as root, on the real /etc/resolv.conf of a Linux
// machine without NetworkManager or systemd-resolved. It runs in a mount
// namespace of its own: /etc is an overlay whose changes land in a
// temporary folder, a temporary file is bind-mounted over resolv.conf (as
// in a container, so nothing can be renamed over it), and /var/lib and
// /run are empty, so the machine's own files are never touched.
TEST(PrivilegedHelperMainTest, LinuxResolvConfOnTheRealFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  vntl::testing::TempDir dir;
  const std::string original = "# from the DHCP client\nsearch lan\nnameserver 192.168.1.1\n";
  std::string file = dir.WriteFile("resolv.conf", original);
  dir.MakeDir("upper");
  dir.MakeDir("work");
  const std::string script = R"(set -e
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$2/upper,workdir=$2/work" /etc
mount --bind "$2/resolv.conf" /etc/resolv.conf
mount -t tmpfs tmpfs /var/lib
mount -t tmpfs tmpfs /run
"$1" set-dns-servers resolv.conf 127.0.0.1 1.1.1.1
cat /etc/resolv.conf
echo ---
cat /var/lib/vantrel/resolv.conf.dhcp
echo ---
"$1" set-dns-servers resolv.conf 8.8.8.8 203.0.113.5 2>&1 || echo "status $?"
"$1" restore-dhcp-dns Ethernet 2>&1 || echo "status $?"
"$1" restore-dhcp-dns resolv.conf extra
test ! -e /var/lib/vantrel/resolv.conf.dhcp
"$1" flush-dns-cache
)";
  vntl::platform::RunResult o = RunProgram({"unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                                            HelperPath(), dir.path()});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out,
            "# Set by Vantrel; the previous file returns when DNS is handed back.\n"
            "nameserver 127.0.0.1\nnameserver 1.1.1.1\n# from the DHCP client\nsearch lan\noptions timeout:1\n"
            "---\n" +
                original +
                "---\n"
                "invalid DNS server: 203.0.113.5\nstatus 1\n"
                "unknown network service \"Ethernet\"\nstatus 1\n");
  EXPECT_EQ(*vntl::common::ReadFile(file), original);
}

}  // namespace
