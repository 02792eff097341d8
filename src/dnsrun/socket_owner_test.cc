// ProcessHoldsListen on a proc tree written by the test, in the kernel's
// formats, and on this system's with sockets of the test's own; the real
// server is in the end-to-end test.
#include "dnsrun/socket_owner.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/unique_fd.h"

#include "testing/temp_dir.h"

namespace vntl::dnsrun {
namespace {

// The header's fourth field is "st", which matches neither the UDP-bound nor the TCP-listen state,
// so the parser skips this line just as it does in the kernel's tables.
const char kHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One table line: local address, state, inode.
std::string Row(const std::string& local, const std::string& state, const std::string& inode) {
  // Counting from zero, the inode lands in field 9, where the table reader takes it; the remote
  // address, queues, timers and uid are filler that only keeps that count right.
  return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  1000        0 " +
         inode + " 2 0000000000000000 0\n";
}

// A proc tree with the four tables and process 42 holding the descriptors
// `fds`.
void Arrange(const testing::TempDir& proc, const std::string& udp, const std::string& tcp, const std::string& udp6,
             const std::string& tcp6, const std::vector<std::string>& fds) {
  proc.WriteFile("net/udp", kHeader + udp);
  proc.WriteFile("net/tcp", kHeader + tcp);
  proc.WriteFile("net/udp6", kHeader + udp6);
  proc.WriteFile("net/tcp6", kHeader + tcp6);
  proc.MakeDir("42/fd");
  // Descriptor 0 is a link to something other than a socket, which the descriptor scan must skip;
  // the socket links start at 3.
  proc.Symlink("/dev/null", "42/fd/0");
  for (size_t i = 0; i < fds.size(); ++i) proc.Symlink("socket:[" + fds[i] + "]", "42/fd/" + std::to_string(i + 3));
}

// Success turns into "yes" and failure into the error message, so each case compares one string;
// pid 42 is the process that Arrange gives descriptors.
std::string Holds(const testing::TempDir& proc, const std::string& listen, pid_t pid = 42) {
  Result<void> r = ProcessHoldsListen(pid, listen, proc.path());
  return r ? "yes" : r.error().message();
}

constexpr const char* kLoopback53 = "0100007F:0035";
// Four words give 16 bytes; the third word, FFFF0000, lays down 00 00 FF FF. The case using it
// therefore relies on the mapped address comparing equal to 127.0.0.1.
constexpr const char* kMapped53 = "0000000000000000FFFF00000100007F:0035";  // ::ffff:127.0.0.1
constexpr const char* kV6Loopback53 = "00000000000000000000000001000000:0035";  // ::1

// One foreign inode among the matching sockets is enough to fail. A TCP row in state 01 is no
// listener, so UDP alone gives the "no TCP listener" message.
TEST(SocketOwnerTest, OnlyWhenEverySocketThereIsTheProcesss) {
  const struct {
    const char* name;
    std::string udp, tcp, udp6, tcp6;
    std::vector<std::string> fds;
    std::string want;
  } cases[] = {
      {"its own", Row(kLoopback53, "07", "100"), Row(kLoopback53, "0A", "101"), "", "", {"100", "101"}, "yes"},
      {"another's bound first", Row(kLoopback53, "07", "200"), Row(kLoopback53, "0A", "201"), "", "", {"100", "101"},
       "127.0.0.1:53: held by another process"},
      {"another's beside its own", Row(kLoopback53, "07", "100") + Row(kLoopback53, "07", "200"),
       Row(kLoopback53, "0A", "101"), "", "", {"100", "101"}, "127.0.0.1:53: held by another process"},
      {"another's IPv6 socket on the mapped address", "", Row(kLoopback53, "0A", "101"), Row(kMapped53, "07", "300"),
       "", {"101"}, "127.0.0.1:53: held by another process"},
      {"nothing", Row("0100007F:14E9", "07", "100"), "", "", "", {"100"}, "nothing listens on 127.0.0.1:53"},
      {"an open connection is no listener", Row(kLoopback53, "07", "100"), Row(kLoopback53, "01", "101"), "", "",
       {"100", "101"}, "no TCP listener on 127.0.0.1:53"},
      {"another address", Row("0200007F:0035", "07", "100"), Row("0200007F:0035", "0A", "101"), "", "",
       {"100", "101"}, "nothing listens on 127.0.0.1:53"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh tree, so rows from earlier cases cannot leak into later ones.
    testing::TempDir proc;
    Arrange(proc, c.udp, c.tcp, c.udp6, c.tcp6, c.fds);
    EXPECT_EQ(Holds(proc, "127.0.0.1:53"), c.want) << c.name;
  }
}

TEST(SocketOwnerTest, IPv6AndBadListenTexts) {
  testing::TempDir proc;
  Arrange(proc, "", "", Row(kV6Loopback53, "07", "100"), Row(kV6Loopback53, "0A", "101"), {"100", "101"});
  EXPECT_EQ(Holds(proc, "[::1]:53"), "yes");
  // An IPv4 listen address does not match sockets bound to ::1.
  EXPECT_EQ(Holds(proc, "127.0.0.1:53"), "nothing listens on 127.0.0.1:53");
  // The split error is wrapped with the quoted listen text in front.
  EXPECT_EQ(Holds(proc, "127.0.0.1"), "listen address \"127.0.0.1\": address 127.0.0.1: missing port in address");
  EXPECT_EQ(Holds(proc, "localhost:53"), "listen address \"localhost:53\": not an IP address and port");
  // A process whose descriptors cannot be read holds nothing.
  EXPECT_EQ(Holds(proc, "[::1]:53", 43), "[::1]:53: held by another process");
}

// This system's tables, where the TCP listeners come from the kernel's
// listener list: this process's UDP socket and TCP listener on a free
// loopback port.
TEST(SocketOwnerTest, ThisSystemsSocketsOfThisProcess) {
  // The socket is bound with port 0, so the kernel picks a free port; getsockname writes that port
  // back into addr for the UDP bind.
  common::UniqueFd tcp(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(tcp.get(), reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::getsockname(tcp.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string listen = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  common::UniqueFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // UDP and TCP have separate port spaces, so the same loopback port is free for UDP.
  ASSERT_EQ(::bind(udp.get(), reinterpret_cast<sockaddr*>(&addr), len), 0);

  // This uses the default "/proc", so the TCP side comes from the kernel's listener list rather
  // than from /proc/net/tcp.
  auto holds = [&](pid_t pid) {
    Result<void> r = ProcessHoldsListen(pid, listen);
    return r ? "yes" : r.error().message();
  };
  // A TCP socket that is only bound is not a listener, so only the UDP socket is found.
  EXPECT_EQ(holds(::getpid()), "no TCP listener on " + listen);  // bound, not yet listening
  ASSERT_EQ(::listen(tcp.get(), 4), 0);
  EXPECT_EQ(holds(::getpid()), "yes");
  // Pid 0 owns no descriptors, so this shows that both sockets are seen and that they count as
  // another's.
  EXPECT_EQ(holds(0), listen + ": held by another process");
}

}  // namespace
}  // namespace vntl::dnsrun
