/*
 * Keeps DNS answers in a std::list of key and entry, most recently stored at the front, beside a
 * hash map from key to list iterator, so finding, moving and dropping an entry need no search.
 * Each public method holds mu throughout; the Locked helpers expect it held and keep map and list
 * in step, one map key per list item.
 */
#include "dnscache/cache.h"

#include <chrono>

namespace vntl::dnscache {

Cache::Cache(int maxEntries, Clock now)
    : maxEntries(maxEntries < 1 ? kDefaultMaxEntries : maxEntries), now(std::move(now)) {}

uint64_t Cache::NetworkGen() const {
  common::MutexLock lock(mu);
  return networkGen;
}

uint64_t Cache::BumpNetworkGen() {
  common::MutexLock lock(mu);
  return ++networkGen;
}

void Cache::putFrontLocked(std::string key, Entry e) {
  if (auto it = entries.find(key); it != entries.end()) {
    it->second->entry = std::move(e);
    // splice relinks the node, so the iterator stored in the map stays valid.
    order.splice(order.begin(), order, it->second);
    return;
  }
  order.push_front(cacheItem{key, std::move(e)});
  entries.emplace(std::move(key), order.begin());
}

void Cache::evictLocked() {
  while (order.size() > static_cast<size_t>(maxEntries)) {
    // The map entry goes first, while back().key still exists.
    entries.erase(order.back().key);
    order.pop_back();
  }
}

void Cache::Put(Entry e) {
  common::MutexLock lock(mu);
  Time t = now();
  // The key is taken from the name as passed, before the final dot is appended.
  std::string key = Key(e.Name, e.QType);
  if (!e.Name.empty() && e.Name.back() != '.') e.Name += '.';
  if (e.CachedAt.IsZero()) e.CachedAt = t;
  if (e.LastAccess.IsZero()) e.LastAccess = t;
  if (e.ExpiresAt.IsZero() && e.OriginalTTL != 0) {
    // OriginalTTL 300 with CachedAt t gives ExpiresAt t + 300 s.
    e.ExpiresAt = e.CachedAt.Add(std::chrono::seconds(e.OriginalTTL));
  }
  bool existed = entries.contains(key);
  putFrontLocked(std::move(key), std::move(e));
  // With bound 2 holding A,B, putting C gives C,A,B and evicts B; replacing A adds no item, so
  // nothing is evicted.
  if (!existed) evictLocked();
}

void Cache::Delete(std::string_view name, uint16_t qtype) {
  common::MutexLock lock(mu);
  if (auto it = entries.find(Key(name, qtype)); it != entries.end()) {
    order.erase(it->second);
    entries.erase(it);
  }
}

// The key is built before the lock is taken; the lookup does not splice, so asking for an expiry
// does not count as a use.
std::optional<Time> Cache::Expiry(std::string_view name, uint16_t qtype) const {
  std::string key = Key(name, qtype);
  common::MutexLock lock(mu);
  auto it = entries.find(key);
  if (it == entries.end()) return std::nullopt;
  return it->second->entry.ExpiresAt;
}

size_t Cache::Len() const {
  common::MutexLock lock(mu);
  return order.size();
}

std::vector<Entry> Cache::Snapshot() const {
  common::MutexLock lock(mu);
  std::vector<Entry> out;
  out.reserve(order.size());
  for (const cacheItem& item : order) out.push_back(item.entry);
  return out;
}

void Cache::Visit(const std::function<void(uint64_t, const std::vector<const Entry*>&)>& visit) const {
  common::MutexLock lock(mu);
  std::vector<const Entry*> list;
  list.reserve(order.size());
  for (const cacheItem& item : order) list.push_back(&item.entry);
  // The pointers are valid only while visit runs under the lock.
  visit(networkGen, list);
}

void Cache::PurgeOtherNetworkGen() {
  common::MutexLock lock(mu);
  for (auto it = order.begin(); it != order.end();) {
    if (it->entry.NetworkGen != networkGen) {
      entries.erase(it->key);
      it = order.erase(it);
    } else {
      ++it;
    }
  }
}

void Cache::ReplaceAll(std::vector<Entry> list, uint64_t gen) {
  // Checking record texts is the slow part and needs nothing of the store,
  // so it runs before the lock is taken.
  std::vector<bool> valid(list.size());
  for (size_t i = 0; i < list.size(); ++i) valid[i] = entryValid(list[i]);

  common::MutexLock lock(mu);
  order.clear();
  entries.clear();
  // Generation 0 becomes 1, so entries of generation 0 that take it never keep 0.
  networkGen = gen == 0 ? 1 : gen;
  Time t = now();
  // Walking backwards leaves the first element most recent, so the store's
  // order equals the list's and a repeated key ends at its first place.
  for (size_t i = list.size(); i-- > 0;) {
    Entry& e = list[i];
    if (!valid[i]) continue;
    if (e.NetworkGen == 0) e.NetworkGen = networkGen;
    if (e.NetworkGen != networkGen) continue;
    if (e.LastAccess.IsZero()) e.LastAccess = t;
    std::string key = Key(e.Name, e.QType);
    putFrontLocked(std::move(key), std::move(e));
  }
  // With bound 2, the list A,B,C is stored as A,B,C and C is dropped.
  evictLocked();
}

}  // namespace vntl::dnscache
