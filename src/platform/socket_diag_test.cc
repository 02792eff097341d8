#include "platform/socket_diag.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/unique_fd.h"

namespace vntl::platform {
namespace {

// A TCP socket of `family` bound to loopback on a free port, listening or
// not; its port and inode.
struct Bound {
  common::UniqueFd fd;
  uint16_t port = 0;
  uint64_t inode = 0;
};

Bound BindLoopback(int family, bool listen) {
  Bound b;
  b.fd = common::UniqueFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_storage ss{};
  socklen_t len;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  }
  EXPECT_EQ(::bind(b.fd.get(), reinterpret_cast<sockaddr*>(&ss), len), 0);
  if (listen) EXPECT_EQ(::listen(b.fd.get(), 4), 0);
  EXPECT_EQ(::getsockname(b.fd.get(), reinterpret_cast<sockaddr*>(&ss), &len), 0);
  b.port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  struct stat st{};
  EXPECT_EQ(::fstat(b.fd.get(), &st), 0);
  b.inode = st.st_ino;
  return b;
}

int Count(const std::vector<DiagSocket>& list, const Bound& b, const IPAddr& ip) {
  int n = 0;
  for (const DiagSocket& s : list) n += s.port == b.port && s.inode == b.inode && s.ip == ip;
  return n;
}

TEST(SocketDiagTest, ListsListenersWithAddressPortAndInodeButNotBoundOnlySockets) {
  Bound four = BindLoopback(AF_INET, true);
  Bound six = BindLoopback(AF_INET6, true);
  Bound idle = BindLoopback(AF_INET, false);

  Result<std::vector<DiagSocket>> v4 = ListeningTCP(AF_INET);
  ASSERT_TRUE(v4) << v4.error().message();
  EXPECT_EQ(Count(*v4, four, *IPAddr::Parse("127.0.0.1")), 1);
  EXPECT_EQ(Count(*v4, idle, *IPAddr::Parse("127.0.0.1")), 0);
  EXPECT_EQ(Count(*v4, six, *IPAddr::Parse("::1")), 0);

  Result<std::vector<DiagSocket>> v6 = ListeningTCP(AF_INET6);
  ASSERT_TRUE(v6) << v6.error().message();
  EXPECT_EQ(Count(*v6, six, *IPAddr::Parse("::1")), 1);
  EXPECT_EQ(Count(*v6, four, *IPAddr::Parse("127.0.0.1")), 0);
}

}  // namespace
}  // namespace vntl::platform
