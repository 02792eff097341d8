/*
 * Builds Unix-domain addresses, dials the control socket, and reads lines from or writes data to a
 * connected stream socket by a deadline. Read and SendAll call recv or send with MSG_DONTWAIT and,
 * when nothing moves, wait in waitFor, which polls the socket and an optional stop descriptor.
 * LineReader keeps the bytes after a returned line buffered for its next call.
 */
#include "control/socket.h"

#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/path.h"
#include "common/quote.h"

namespace vntl::control {

std::string ControlSocketPath(std::string_view folder) { return common::Join({folder, kControlSocketName}); }

Result<UnixAddress> UnixAddressFor(std::string_view path) {
  UnixAddress a{};
  a.addr.sun_family = AF_UNIX;
  // One byte of sun_path is kept for the terminating NUL, which the zeroed address already holds.
  constexpr size_t kMax = sizeof a.addr.sun_path - 1;
  if (path.empty()) return Fail("empty control socket path");
  if (path.size() > kMax) {
    return Failf("control socket path {} is too long: {} bytes, at most {}", common::Quote(path), path.size(), kMax);
  }
  std::memcpy(a.addr.sun_path, path.data(), path.size());
  // The length covers the bytes before sun_path, the path and its NUL: a 20-byte path gives
  // offsetof(sockaddr_un, sun_path) + 21.
  a.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return a;
}

std::optional<uid_t> PeerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

Result<common::UniqueFd> DialUnix(std::string_view path, std::chrono::milliseconds timeout) {
  Result<UnixAddress> a = UnixAddressFor(path);
  if (!a) return Fail(a.error());
  common::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Fail(Error::Sys("socket", "", errno));
  // A local connect waits only while the listener's backlog is full; the
  // send time-out bounds that wait (it then fails with EAGAIN).
  const timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // A connect interrupted by a signal is tried again; any other failure is reported with the path.
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a->addr), a->len) != 0) {
    if (errno != EINTR) return Fail(Error::Sys("connect", path, errno));
  }
  return fd;
}

namespace {

enum class Wait { kReady, kTimeout, kStopped, kError };

// Waits until fd is ready for events, the deadline passes or stop (when
// not -1) becomes readable.
Wait waitFor(int fd, short events, Deadline deadline, int stop) {
  pollfd fds[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
  for (;;) {
    // Rounding up keeps a deadline less than a millisecond away from becoming a zero-time poll
    // that spins until the deadline passes.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Wait::kTimeout;
    // The timeout is capped at 60 s so it fits poll's int; a longer wait loops and recomputes what
    // is left.
    int n = ::poll(fds, stop >= 0 ? 2 : 1, static_cast<int>(std::min<long>(left.count(), 60'000)));
    if (n < 0 && errno != EINTR) return Wait::kError;
    if (n <= 0) continue;
    // A readable stop wins even when fd is ready too.
    if (stop >= 0 && fds[1].revents != 0) return Wait::kStopped;
    return Wait::kReady;  // POLLHUP and POLLERR too: the read or write says what happened
  }
}

}  // namespace

LineReader::Status LineReader::Read(std::string* line, Deadline deadline) {
  for (;;) {
    if (size_t nl = buffered_.find('\n'); nl != std::string::npos) {
      // With maxLine 4, a buffered abcde plus newline has nl 5 and gives kTooLong; the buffer is
      // left as it is.
      if (nl > maxLine_) return Status::kTooLong;
      line->assign(buffered_, 0, nl);
      buffered_.erase(0, nl + 1);
      return Status::kLine;
    }
    // No newline yet: more than maxLine bytes means the line cannot fit, while exactly maxLine
    // (abcd with maxLine 4) may still end in a newline.
    if (buffered_.size() > maxLine_) return Status::kTooLong;
    switch (waitFor(fd_, POLLIN, deadline, stop_)) {
      case Wait::kReady: break;
      case Wait::kTimeout: return Status::kTimeout;
      case Wait::kStopped: return Status::kStopped;
      case Wait::kError: error_ = errno; return Status::kError;
    }
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) return Status::kEnd;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error_ = errno;
      return Status::kError;
    }
    buffered_.append(chunk, static_cast<size_t>(n));
  }
}

bool SendAll(int fd, std::string_view data, Deadline deadline, int stop) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    // Zero bytes, EAGAIN or EINTR waits for room; POLLHUP and POLLERR count as ready, so the next
    // send reports the failure.
    if (waitFor(fd, POLLOUT, deadline, stop) != Wait::kReady) return false;
  }
  return true;
}

}  // namespace vntl::control
