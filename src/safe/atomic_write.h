#ifndef VNTL_SAFE_ATOMIC_WRITE_H_
#define VNTL_SAFE_ATOMIC_WRITE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.h"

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

}  // namespace vntl::safe

#endif  // VNTL_SAFE_ATOMIC_WRITE_H_
