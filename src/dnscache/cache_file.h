#ifndef VNTL_DNSCACHE_CACHE_FILE_H_
#define VNTL_DNSCACHE_CACHE_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "dnscache/cache.h"

namespace vntl::dnscache {

// Version written into new cache files.
inline constexpr int kCacheFileVersion = 2;
// Files larger than this (16 MiB) are refused.
inline constexpr int64_t kMaxCacheFileSize = 16 * 1024 * 1024;

// Deepest nesting of arrays and objects a cache file may have; the format
// itself needs 4.
inline constexpr int kMaxCacheFileDepth = 16;

// SaveFile writes the whole cache, most recently stored first, as JSON
// version 2 (two-space indent, entry keys in byte order, a final newline)
// to path, atomically and with mode 0600, after creating the folder (mode
// 0755). `now` stamps "updated_at". Returns the folder, encoding or write
// error; on failure the old file stays in place. Runs in the caller's
// thread and uses only the cache's own locking: the text is made under it
// (a few milliseconds, no copy of the entries), the file written after.
Result<void> SaveFile(const std::string& path, Cache& cache, const Clock& now = SystemClock());

// LoadFile reads a cache file (version 2, or version 1 written without a
// version or generation) into the cache with ReplaceAll. A missing file is
// no error and leaves the cache unchanged; so does every error: the status
// or read error, "dns cache file too large" over 16 MiB, or the decoder's
// error for malformed JSON or members of the wrong type. Entries that fail
// the entry checks are skipped silently.
// A file nested deeper than kMaxCacheFileDepth fails with "dns cache file
// nested too deeply" before it is decoded.
Result<void> LoadFile(const std::string& path, Cache& cache);

// encodeCacheFile is the text SaveFile writes for a snapshot (most recent
// first), the cache generation and the time of writing.
std::string encodeCacheFile(const std::vector<Entry>& snapshot, uint64_t gen, Time updated);
std::string encodeCacheFile(const std::vector<const Entry*>& snapshot, uint64_t gen, Time updated);

// nestingWithin tells whether no array or object of the JSON text lies
// deeper than limit (brackets inside strings do not count).
bool nestingWithin(std::string_view text, int limit);

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_CACHE_FILE_H_
