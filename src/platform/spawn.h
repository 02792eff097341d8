#ifndef VNTL_PLATFORM_SPAWN_H_
#define VNTL_PLATFORM_SPAWN_H_

// The pieces of the process runner that start a child and read its end;
// used by process.cc only.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/unique_fd.h"
#include "platform/process.h"

namespace vntl::platform::internal {

using common::UniqueFd;

// A started child and the parent's ends of its capture pipes.
struct Spawned {
  pid_t pid = -1;
  UniqueFd out;  // stdout pipe, or the shared pipe when combined
  UniqueFd err;  // stderr pipe when captured on its own
};

// Spawn starts argv as options describe. Every descriptor this process
// creates is close-on-exec, and the child closes everything above 2.
Result<Spawned> Spawn(const std::vector<std::string>& argv, const RunOptions& options);

// The outcome a wait status stands for: success, "exit status N" or
// "signal: NAME" (with " (core dumped)" when a core was written).
Result<void> WaitStatusResult(int wait_status);

// A descriptor that refers to the child pid for good (pidfd_open), even
// after its id is reused; call it before the child can have been reaped.
// When none can be had, the child is killed and reaped, and the error reads
// "pidfd_open: <system error>".
Result<UniqueFd> OpenPidfd(pid_t pid);

// Waits for pid (retrying on EINTR) and returns its raw wait status.
int WaitPid(pid_t pid);

}  // namespace vntl::platform::internal

#endif  // VNTL_PLATFORM_SPAWN_H_
