#ifndef VNTL_COMMON_FILE_H_
#define VNTL_COMMON_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.h"

namespace vntl::common {

// ReadFile returns the whole content of path; errors read "open PATH: ..."
// or "read PATH: ...".
Result<std::string> ReadFile(const std::string& path);

// ReadFileLimited reads at most `limit` bytes plus one, so a caller can tell
// an oversized file from one of exactly `limit` bytes.
Result<std::string> ReadFileLimited(const std::string& path, size_t limit);

// WriteFile creates or truncates path with `mode` (subject to the umask) and
// writes data: a plain, non-atomic write.
Result<void> WriteFile(const std::string& path, std::string_view data, mode_t mode);

// MkdirAll creates path and any missing parents with `mode` (subject to the
// umask); an existing directory is fine. Errors read "mkdir PATH: ...".
Result<void> MkdirAll(const std::string& path, mode_t mode);

// Exists reports whether an entry of that name exists, links followed.
bool Exists(const std::string& path);

// Writes every byte of data to fd, retrying short writes and EINTR.
// Returns 0 or the errno of the failing write.
int WriteAll(int fd, std::string_view data);

}  // namespace vntl::common

#endif  // VNTL_COMMON_FILE_H_
