#ifndef VNTL_PLATFORM_TCP_DIAL_H_
#define VNTL_PLATFORM_TCP_DIAL_H_

#include <chrono>

#include "common/error.h"
#include "common/time.h"
#include "common/unique_fd.h"
#include "platform/sock_addr.h"

namespace vntl::platform {

// WaitReady blocks until fd is ready for `events` (poll's POLLIN or
// POLLOUT) or the deadline passes. Fails with "i/o timeout" or the poll
// error's text.
Result<void> WaitReady(int fd, short events, Deadline deadline);

// DialTCP opens a non-blocking, close-on-exec TCP connection to addr that
// must be established before the deadline. Returns the descriptor or the
// reason: "i/o timeout" or the system's text ("connection refused").
Result<common::UniqueFd> DialTCP(const SockAddr& addr, Deadline deadline);

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_TCP_DIAL_H_
