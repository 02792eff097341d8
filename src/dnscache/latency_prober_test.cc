#include "dnscache/latency_prober.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "testing/dns/netns.h"

namespace vntl::dnscache {
namespace {

using std::chrono::milliseconds;

// A TCP socket listening on ip:port until destroyed; connections complete
// in the kernel's backlog without being accepted.
class Listener {
 public:
  Listener(const std::string& ip, uint16_t port) {
    sockaddr_storage ss{};
    socklen_t len;
    if (ip.find(':') == std::string::npos) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      inet_pton(AF_INET, ip.c_str(), &v4->sin_addr);
      len = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr);
      len = sizeof *v6;
    }
    fd_ = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd_, 16) != 0) {
      ADD_FAILURE() << "listen on " << ip << " port " << port << ": " << std::strerror(errno);
    }
  }
  ~Listener() { close(fd_); }

 private:
  int fd_ = -1;
};

class LatencyProberTest : public ::testing::Test {
 protected:
  // Ports 443 and 80 of loopback addresses are the test's own only in a
  // namespace of its own.
  void SetUp() override { testing::EnterPrivateNetwork({}); }
};

TEST_F(LatencyProberTest, ConnectsToPort443ThenPort80) {
  Listener https("127.0.0.2", 443);
  Listener http("127.0.0.3", 80);
  Listener v6("::1", 443);
  tcpLatencyProber prober(milliseconds(500));
  for (const char* ip : {"127.0.0.2", "127.0.0.3", "::1"}) {
    ProbeResult r = prober.Probe(ip);
    EXPECT_TRUE(r.ok) << ip;
    EXPECT_GT(r.rtt, Duration::zero()) << ip;
    EXPECT_LT(r.rtt, milliseconds(500)) << ip;
  }
}

TEST_F(LatencyProberTest, FailuresGiveTheTimeout) {
  struct Case {
    std::string ip;
    Duration timeout;
    ProbeResult want;
  } cases[] = {
      {"127.0.0.4", milliseconds(300), {milliseconds(300), false}},  // both ports refuse
      {"192.0.2.1", milliseconds(300), {milliseconds(300), false}},  // no route in this namespace
      {"127.0.0.4", Duration::zero(), {milliseconds(750), false}},
      {"127.0.0.4", milliseconds(-1), {milliseconds(750), false}},
      {"", milliseconds(300), {Duration::zero(), false}},
      {"localhost", milliseconds(300), {Duration::zero(), false}},
      {"[::1]", milliseconds(300), {Duration::zero(), false}},
  };
  for (const Case& c : cases) {
    ProbeResult r = tcpLatencyProber(c.timeout).Probe(c.ip);
    EXPECT_EQ(r.ok, c.want.ok) << c.ip;
    EXPECT_EQ(r.rtt, c.want.rtt) << c.ip;
  }
}

}  // namespace
}  // namespace vntl::dnscache
