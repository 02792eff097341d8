#ifndef VNTL_DNSCACHE_CACHE_FILE_H_
#define VNTL_DNSCACHE_CACHE_FILE_H_

#include <cstdint>
#include <string>

#include "common/error.h"
#include "common/time.h"
#include "dnscache/cache.h"

namespace vntl::dnscache {

// Version written into new cache files.
inline constexpr int kCacheFileVersion = 2;
// Files larger than this (16 MiB) are refused.
inline constexpr int64_t kMaxCacheFileSize = 16 * 1024 * 1024;

// SaveFile writes the whole cache, most recently stored first, as JSON
// version 2 (two-space indent, entry keys in byte order, a final newline)
// to path, atomically and with mode 0600, after creating the folder (mode
// 0755). `now` stamps "updated_at". Returns the folder, encoding or write
// error; on failure the old file stays in place. Runs in the caller's
// thread and uses only the cache's own locking.
Result<void> SaveFile(const std::string& path, Cache& cache, const Clock& now = SystemClock());

// LoadFile reads a cache file (version 2, or version 1 written without a
// version or generation) into the cache with ReplaceAll. A missing file is
// no error and leaves the cache unchanged; so does every error: the status
// or read error, "dns cache file too large" over 16 MiB, or the decoder's
// error for malformed JSON or members of the wrong type. Entries that fail
// the entry checks are skipped silently.
Result<void> LoadFile(const std::string& path, Cache& cache);

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_CACHE_FILE_H_
