#ifndef VNTL_CONTROL_SOCKET_H_
#define VNTL_CONTROL_SOCKET_H_

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/time.h"
#include "common/unique_fd.h"

// The Unix-domain stream plumbing that the control server and its client
// share: addresses, dialling, reading lines and writing replies against a
// deadline. Each function works on descriptors its caller owns.
namespace vntl::control {

// The socket's file name inside the folder the agent serves it from.
inline constexpr char kControlSocketName[] = "control.sock";

// ControlSocketPath is folder/control.sock, cleaned.
std::string ControlSocketPath(std::string_view folder);

// UnixAddress is a socket address for path. Fails with "control socket
// path %q is too long: N bytes, at most 107" (the kernel keeps 108 bytes,
// the terminating NUL included), or with "empty control socket path".
struct UnixAddress {
  sockaddr_un addr;
  socklen_t len;
};
Result<UnixAddress> UnixAddressFor(std::string_view path);

// PeerUid is the uid of the process at the other end of a connected Unix
// socket; nullopt (errno set) when the kernel cannot tell it.
std::optional<uid_t> PeerUid(int fd);

// DialUnix connects a new close-on-exec stream socket to path, waiting at
// most `timeout` for room in a busy listener's backlog. Errors read
// "connect PATH: connection refused" and the like.
Result<common::UniqueFd> DialUnix(std::string_view path, std::chrono::milliseconds timeout);

// LineReader reads "\n"-terminated lines from a stream socket, keeping
// what follows a line for the next call. It does not own the socket.
class LineReader {
 public:
  enum class Status { kLine, kTooLong, kEnd, kTimeout, kStopped, kError };

  // maxLine bounds a line without its "\n". A readable `stop` descriptor
  // (an eventfd, -1 for none) ends every wait.
  LineReader(int fd, size_t maxLine, int stop = -1) : fd_(fd), maxLine_(maxLine), stop_(stop) {}

  // Reads the next line into *line (without "\n") by the deadline. kEnd:
  // the peer closed (a last unterminated line is dropped); kError: a read
  // failed, errno kept in error().
  Status Read(std::string* line, Deadline deadline);
  int error() const { return error_; }

 private:
  int fd_;
  size_t maxLine_;
  int stop_;
  int error_ = 0;
  std::string buffered_;
};

// SendAll writes all of data by the deadline without raising SIGPIPE. False
// when the peer is gone, the deadline passes or `stop` becomes readable.
bool SendAll(int fd, std::string_view data, Deadline deadline, int stop = -1);

}  // namespace vntl::control

#endif  // VNTL_CONTROL_SOCKET_H_
