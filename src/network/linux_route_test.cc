/*
 * Tests defaultRouteInterfaceIn on hand-written kernel tables, one case per rule. It then tests
 * defaultRouteInterface on the live tables twice: once in the test's own namespace, which must
 * have no default route, and once in a child that builds a route in a new network namespace and
 * sends back what it reads through a pipe.
 */
#include "network/linux_route.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"

namespace vntl::network {
namespace {

constexpr std::string_view kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// The kernel's own unreachable IPv6 default on lo, present everywhere.
constexpr std::string_view kLoReject =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";

TEST(DefaultRouteTest, FromTheKernelTables) {
  const struct {
    std::string name;
    std::string ipv4;
    std::string ipv6;
    std::string want;
  } cases[] = {
      {"nothing", std::string(kHeader), std::string(kLoReject), ""},
      {"ipv4 via a gateway",
       std::string(kHeader) + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                              "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       std::string(kLoReject), "eth0"},
      {"ipv4 on a point-to-point link", std::string(kHeader) + "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n",
       "", "tun0"},
      {"ipv4 default that is not up", std::string(kHeader) + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
       "", ""},
      {"ipv4 reject route", std::string(kHeader) + "eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", "",
       ""},
      {"a /1 is no default", std::string(kHeader) + "wg0\t00000000\t00000000\t0001\t0\t0\t0\t00000080\t0\t0\t0\n", "", ""},
      {"ipv6 only", std::string(kHeader),
       "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 "
       "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth1\n"
       "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
       "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth1\n" +
           std::string(kLoReject),
       "eth1"},
      {"garbage", "no table here", "nor here", ""},
  };
  // Each case adds its name to the failure message, since all cases share one assertion line.
  for (const auto& c : cases) EXPECT_EQ(defaultRouteInterfaceIn(c.ipv4, c.ipv6), c.want) << c.name;
}

TEST(DefaultRouteTest, TheTestNamespaceHasNone) {
  // Passes only when the test process runs in a network namespace without a usable default route.
  EXPECT_EQ(defaultRouteInterface(platform::LinuxTools::Default()), "");
}

// In a network namespace of its own, a child adds a veth pair with a
// default route and reports what it reads.
TEST(DefaultRouteTest, ARouteAddedToAPrivateNamespaceIsSeen) {
  // Creating a network namespace and links needs root; without it the test is skipped, not failed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child ends only through _exit, so exit handlers and stdio buffers inherited from the test
  // binary are not run a second time.
  if (pid == 0) {
    ::close(fds[0]);
    // Exit codes 2 and 3 show in the status the parent reports, telling which step failed in the
    // child.
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(2);
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"},
             {"ip", "link", "set", "v0", "up"},
             {"ip", "link", "set", "v1", "up"},
             {"ip", "addr", "add", "192.0.2.2/24", "dev", "v0"},
             {"ip", "route", "add", "default", "via", "192.0.2.1"}}) {
      if (!platform::Run(argv, platform::RunOptions::Silent()).ok()) ::_exit(3);
    }
    // The veth v0 carries the only default route in the fresh namespace, so "v0" is the expected
    // answer.
    std::string iface = defaultRouteInterface(platform::LinuxTools::Default());
    (void)!::write(fds[1], iface.data(), iface.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  char buf[64];
  // The parent closed its write end first, so read returns 0 if the child exits without writing; a
  // negative n is clamped to an empty string below.
  ssize_t n = ::read(fds[0], buf, sizeof(buf));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "v0");
}

}  // namespace
}  // namespace vntl::network
