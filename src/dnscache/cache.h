#ifndef VNTL_DNSCACHE_CACHE_H_
#define VNTL_DNSCACHE_CACHE_H_

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "common/time.h"
#include "dnscache/entry.h"

namespace vntl::dnscache {

// Size bound used when a cache is made with a bound below 1.
inline constexpr int kDefaultMaxEntries = 2048;

// Cache is the store of answers: at most maxEntries entries in LRU order
// (most recently stored first) with a network generation. It never looks
// anything up itself. Every method takes the cache's own lock for its whole
// run and calls nothing outside the store but the clock, so any thread may
// call any method at any time.
class Cache {
 public:
  // An empty cache of generation 0; a bound below 1 becomes 2048.
  explicit Cache(int maxEntries, Clock now = SystemClock());

  uint64_t NetworkGen() const EXCLUDES(mu);
  // Adds 1 to the generation and returns the new value.
  uint64_t BumpNetworkGen() EXCLUDES(mu);

  // Put stores a copy of e at the front: the name gets a final dot, zero
  // CachedAt and LastAccess become now, a zero ExpiresAt becomes CachedAt
  // plus OriginalTTL (it stays zero, so expired, when OriginalTTL is 0).
  // An existing key is replaced without eviction; a new key may evict the
  // least recently stored entries down to the bound.
  void Put(Entry e) EXCLUDES(mu);
  // Removes the entry of (name, qtype), if any.
  void Delete(std::string_view name, uint16_t qtype) EXCLUDES(mu);
  size_t Len() const EXCLUDES(mu);
  // The expiry of the entry of (name, qtype), if there is one; the order
  // stays as it is.
  std::optional<Time> Expiry(std::string_view name, uint16_t qtype) const EXCLUDES(mu);
  // Copies of all entries, most recently stored first.
  std::vector<Entry> Snapshot() const EXCLUDES(mu);
  // Calls visit, under the cache's lock, with the generation and the
  // entries, most recently stored first, without copying them; visit must
  // not call the cache. For work that only reads them, briefly.
  void Visit(const std::function<void(uint64_t gen, const std::vector<const Entry*>& entries)>& visit) const
      EXCLUDES(mu);
  // Removes every entry whose NetworkGen is not the current generation.
  void PurgeOtherNetworkGen() EXCLUDES(mu);
  // ReplaceAll empties the cache and stores the valid entries of the list in
  // the list's order (first = most recent) under generation gen (1 when gen
  // is 0): entries of generation 0 take it, entries of other generations
  // are dropped, a zero LastAccess becomes now, a repeated key keeps its
  // first occurrence, and the list is cut from its end to the bound.
  void ReplaceAll(std::vector<Entry> entries, uint64_t gen) EXCLUDES(mu);

 private:
  struct cacheItem {
    std::string key;
    Entry entry;
  };
  using Order = std::list<cacheItem>;

  // Stores item at the front, replacing an item of the same key.
  void putFrontLocked(std::string key, Entry e) REQUIRES(mu);
  void evictLocked() REQUIRES(mu);

  mutable common::Mutex mu;
  const int maxEntries;
  Order order GUARDED_BY(mu);
  std::unordered_map<std::string, Order::iterator> entries GUARDED_BY(mu);
  uint64_t networkGen GUARDED_BY(mu) = 0;
  const Clock now;
};

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_CACHE_H_
