#include "platform/tcp_dial.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vntl::platform {

Result<void> WaitReady(int fd, short events, Deadline deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Fail("i/o timeout");
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return Fail(ErrnoText(errno));
  }
}

Result<common::UniqueFd> DialTCP(const SockAddr& addr, Deadline deadline) {
  common::UniqueFd sock(socket(addr.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const int fd = sock.get();
  if (fd < 0) return Fail(ErrnoText(errno));
  auto fail = [](const Error& reason) { return std::unexpected(reason); };
  if (connect(fd, addr.get(), addr.len) != 0) {
    if (errno != EINPROGRESS) return fail(Error(ErrnoText(errno)));
    if (Result<void> ready = WaitReady(fd, POLLOUT, deadline); !ready) return fail(ready.error());
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return fail(Error(ErrnoText(err)));
  }
  return sock;
}

}  // namespace vntl::platform
