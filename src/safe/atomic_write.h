#ifndef VNTL_SAFE_ATOMIC_WRITE_H_
#define VNTL_SAFE_ATOMIC_WRITE_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"

namespace vntl::safe {

// AtomicWrite replaces the file at path so that readers see the old or the
// new content in full, and so that after a crash or power loss the file
// holds one of the two. Missing folders are created (0755, subject to the
// umask). The data goes to a hidden ".vntl-" temporary file beside the
// target, which gets exactly `mode` whatever the umask, is flushed to
// stable storage and renamed over the target; the folder is then flushed
// too. The target's previous owner, mode and links are not kept.
//
// Errors are the underlying file-system errors, unchanged ("mkdir ...",
// "open ...", "chmod ...", "write ...", "sync ...", "close ...",
// "rename OLD NEW: ..."). On failure the temporary file is gone and, unless
// the failure was in flushing the folder after the rename, the target is
// untouched. Two callers writing the same target each use their own
// temporary file; the last rename wins.
Result<void> AtomicWrite(const std::string& path, std::string_view data, mode_t mode);

// A temporary file of AtomicWrite not modified for this long is left over
// from a process that died mid-write: one write takes seconds at most.
inline constexpr Duration kStaleTemporaryAge = std::chrono::minutes(10);

// SweepStaleTemporaries removes from each folder of `dirs` the temporary
// files AtomicWrite leaves behind when its process is killed mid-write:
// regular files named ".vntl-" and its decimal suffix, owned by this
// process's user, last modified kStaleTemporaryAge or longer before `now`.
// The age keeps a write still running in another process of the user
// intact without looking at other processes' descriptors. Nothing else is
// touched and no link inside a folder is followed; relative and missing
// folders are skipped, and a folder named twice is swept once. Returns how
// many files were removed. Meant for start-up; any thread may call it.
int SweepStaleTemporaries(const std::vector<std::string>& dirs, Time now);

}  // namespace vntl::safe

#endif  // VNTL_SAFE_ATOMIC_WRITE_H_
