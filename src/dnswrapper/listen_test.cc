/*
 * Tests the listen helpers. The listen-line reader and the address parser are run against tables
 * of accepted and refused inputs with their exact error messages. The socket binder is run inside
 * a private network, checking the bound addresses, the socket kinds, inheritance across exec, and
 * that a second bind of the same address fails.
 */
#include "dnswrapper/listen.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/sock_addr.h"
#include "testing/dns/netns.h"

namespace vntl::dnswrapper {
namespace {

TEST(ReadListenLineTest, TakesTheFirstQuotedListenLine) {
  // `want` is the value when `ok` is true and the error message otherwise, so one comparison
  // covers both outcomes.
  const struct {
    const char* conf;
    const char* want;  // the value, or the error
    bool ok;
  } cases[] = {
      {"-- top\n-- listen: \"127.0.0.1:53\"\nnet.listen('10.0.0.1', 53)\n", "127.0.0.1:53", true},
      {"-- listen: \"[::1]:53\"\n-- listen: \"127.0.0.2:53\"\n", "[::1]:53", true},
      {"-- listen: \"\"\n", "", true},
      {"local x = 1\n", "names no listen address", false},
      {"  -- listen: \"127.0.0.1:53\"\n", "names no listen address", false},  // not at a line start
      {"-- listen: 127.0.0.1:53\n", "listen line is not one quoted address", false},
      {"-- listen: \"127.0.0.1:53\" -- 10.0.0.1\n", "listen line is not one quoted address", false},
      {"-- listen: \"127.0.0.1\\\"53\"\n", "listen line is not one quoted address", false},
  };
  for (const auto& c : cases) {
    Result<std::string> got = ReadListenLine(c.conf);
    ASSERT_EQ(got.has_value(), c.ok) << c.conf;
    EXPECT_EQ(c.ok ? *got : got.error().message(), c.want) << c.conf;
  }
}

TEST(ParseListenAddrTest, OnlyLoopbackOnTheDNSPortOrAnUnprivilegedOne) {
  for (const char* ok : {"127.0.0.1:53", "127.0.0.53:53", "[::1]:53", "127.0.0.1:5353", "[::ffff:127.0.0.1]:53"}) {
    Result<ListenAddr> got = ParseListenAddr(ok);
    ASSERT_TRUE(got.has_value()) << ok << ": " << got.error().message();
    EXPECT_TRUE(got->ip.IsLoopback()) << ok;
  }
  EXPECT_EQ(ParseListenAddr("127.0.0.1:5353")->port, 5353);
  // Each refusal names the step that caught it: the IP check, the port range, the port syntax
  // ("+53", "0" and "65536" are quoted as text), or the host/port split when the port is missing.
  const struct {
    const char* listen;
    const char* want;
  } refused[] = {
      {"192.0.2.1:53", "listen address 192.0.2.1 is not a loopback address"},
      {"0.0.0.0:53", "listen address 0.0.0.0 is not a loopback address"},
      {"[::]:53", "listen address :: is not a loopback address"},
      {"[fe80::1]:53", "listen address fe80::1 is not a loopback address"},
      {"localhost:53", "listen address \"localhost\" is not an IP address"},
      {"127.0.0.1:80", "listen port 80 is neither 53 nor unprivileged"},
      {"127.0.0.1:1023", "listen port 1023 is neither 53 nor unprivileged"},
      {"127.0.0.1:0", "listen port \"0\" is not a port"},
      {"127.0.0.1:65536", "listen port \"65536\" is not a port"},
      {"127.0.0.1:+53", "listen port \"+53\" is not a port"},
      {"127.0.0.1", "address 127.0.0.1: missing port in address"},
  };
  for (const auto& c : refused) {
    Result<ListenAddr> got = ParseListenAddr(c.listen);
    ASSERT_FALSE(got.has_value()) << c.listen;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// Returns an empty string when getsockname fails, so the comparison with the expected address
// fails instead of reading an unset address.
std::string LocalAddress(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  return platform::FormatSockAddr(ss);
}

// -1 is both the starting value and the result on failure, so a failed query never matches the
// expected 0, 1 or socket type.
int SocketOption(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof(value);
  return ::getsockopt(fd, level, name, &value, &len) == 0 ? value : -1;
}

TEST(BindListenSocketsTest, BindsUDPAndListeningTCPOnExactlyTheAddress) {
  testing::EnterPrivateNetwork({"127.0.0.2/32"});
  for (const char* listen : {"127.0.0.2:53", "[::1]:53"}) {
    Result<ListenSockets> s = BindListenSockets(*ParseListenAddr(listen));
    ASSERT_TRUE(s.has_value()) << listen << ": " << s.error().message();
    EXPECT_EQ(LocalAddress(s->udp.get()), listen);
    EXPECT_EQ(LocalAddress(s->tcp.get()), listen);
    EXPECT_EQ(SocketOption(s->udp.get(), SOL_SOCKET, SO_TYPE), SOCK_DGRAM);
    // SO_ACCEPTCONN is 1 only after listen has been called on the socket.
    EXPECT_EQ(SocketOption(s->tcp.get(), SOL_SOCKET, SO_ACCEPTCONN), 1);
    // Handed across exec: neither is closed by it.
    EXPECT_EQ(::fcntl(s->udp.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(s->tcp.get(), F_GETFD) & FD_CLOEXEC, 0);

    // Whoever holds the address first keeps it.
    Result<ListenSockets> again = BindListenSockets(*ParseListenAddr(listen));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), std::string("bind udp ") + listen + ": address already in use");
  }
}

}  // namespace
}  // namespace vntl::dnswrapper
