#ifndef VNTL_DNSCACHE_MANAGER_PEER_H_
#define VNTL_DNSCACHE_MANAGER_PEER_H_

// The manager's internals, for its tests and the benchmarks only; the
// product goes through Manager's public methods.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "dnscache/cache.h"
#include "dnscache/entry.h"
#include "dnscache/manager.h"
#include "dnscache/upstream.h"

namespace vntl::dnscache {

// ManagerPeer lets a test drive one step of the manager with its own clock
// (a pass, a warm hosts write, a save) and look at what the manager holds
// (the store, its paths, the resolver). Each call is the manager's own
// method, with the same threading and lock rules. The peer refers to the
// manager and must not outlive it.
class ManagerPeer {
 public:
  explicit ManagerPeer(Manager& m) : m_(m) {}

  // The store itself; it has its own lock.
  Cache& Store() const { return m_.cache; }
  const std::string& CachePath() const { return m_.path; }
  const std::string& WarmHostsPath() const { return m_.warmHostsPath; }
  // The query log followed while capture is on.
  const std::string& QueryLogPath() const { return m_.cfg.query_log_path; }

  void renewDue(Time now, bool force) const { m_.renewDue(now, force); }
  void learnNames(const std::vector<std::string>& names) const { m_.learnNames(names); }
  Result<void> writeWarmHostsFile() const { return m_.writeWarmHostsFile(); }
  Entry fastestHosts(Entry e) const { return m_.fastestHosts(std::move(e)); }
  bool isActive() const { return m_.isActive(); }
  std::shared_ptr<const Upstream> resolverSnapshot() const { return m_.resolverSnapshot(); }
  void markDirty() const { m_.markDirty(); }
  Result<void> save() const { return m_.save(); }

 private:
  Manager& m_;
};

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_MANAGER_PEER_H_
