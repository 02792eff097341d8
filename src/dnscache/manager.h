#ifndef VNTL_DNSCACHE_MANAGER_H_
#define VNTL_DNSCACHE_MANAGER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brand/config.h"
#include "common/error.h"
#include "common/mutex.h"
#include "common/task_group.h"
#include "common/thread_annotations.h"
#include "common/time.h"
#include "dnscache/cache.h"
#include "dnscache/fastest.h"
#include "dnscache/resolver.h"
#include "dnscache/upstream.h"
#include "dnscache/warm_hosts.h"
#include "dnsmsg/message.h"

namespace vntl::dnscache {

// Makes the upstream for a forwarder list: timeout is one exchange with one
// upstream, escape is true for the captive-portal escape's DHCP resolvers.
using ResolverFactory = std::function<std::shared_ptr<const Upstream>(
    const std::vector<std::string>& forwarders, Duration timeout, bool escape)>;
// Makes the prober that ranks addresses, given one attempt's timeout.
using ProberFactory = std::function<std::shared_ptr<const hostLatencyProber>(Duration timeout)>;

// What the manager takes from its owner besides the brand configuration.
// Every member has a working default.
struct ManagerOptions {
  // The clock of the cache and of every pass; the system clock when empty.
  Clock now = {};
  // The forwarder formatting for NewResolver; the configuration
  // renderer's FormatForwardUpstreams when empty.
  UpstreamFormatter format = {};
  // Trusted roots and host lookup of the resolvers NewResolver makes.
  platform::TlsClientConfig tls = {};
  platform::HostLookup lookup = {};
  // Replaces NewResolver (with the three members above) when set.
  ResolverFactory newResolver = {};
  // Replaces tcpLatencyProber when set.
  ProberFactory newProber = {};
};

// Manager owns the DNS cache, its file and the upstream resolver, and runs
// the work that keeps answers warm: a periodic renewal pass, one-shot
// passes after start, reload and network change, the learning of names
// from the DNS server's query log, and the writing of the warm hosts file.
//
// Every public method may be called from any thread. Methods that start
// background work return without waiting for it; the destructor asks every
// task the manager started to end and joins them all (a pass in progress
// finishes the entry it is renewing), so nothing runs after it returns.
//
// Locks: the manager's `mu` is taken before the cache's own lock, never
// after; the manager calls nothing outside itself and the cache while
// holding `mu`, and holds no lock during a lookup, a latency probe or the
// writing of the warm hosts file. The cache file is written under `mu`,
// which keeps saves in order.
class Manager {
 public:
  // See NewManager. The owner makes a manager only when the brand enables
  // the cache: the controller decides that once, at start-up, so the
  // manager itself never looks at dns_cache.enabled.
  Manager(const brand::Config& config, const brand::PathSet& paths, ManagerOptions options);
  // Ends every task the manager started and joins them.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Start starts the renewal loop, the query-log task (when capture is on
  // and the log has a path) and the initial pass; nothing when the tasks
  // already run. Called once the agent is up.
  void Start() EXCLUDES(mu);
  // Stop cancels the renewal loop and the query-log task without waiting
  // for them, then saves a changed cache (errors dropped). One-shot passes
  // already under way finish on their own. Called when the agent quits.
  void Stop() EXCLUDES(mu);
  // Whose resolvers a forwarder list names: the brand's, or the network's
  // own (DHCP) ones the portal escape hands over, which may be private and
  // are asked in plain DNS.
  enum class Forwarders { kBrand, kEscape };
  // SetForwarders replaces the resolver with one for the list; nothing for
  // an empty list or one that asks exactly as the current resolver does.
  // Every refresh.
  void SetForwarders(const std::vector<std::string>& forwarders, Forwarders whose) EXCLUDES(mu);
  // SetActive switches the manager's work on or off; switching off saves a
  // changed cache. Every refresh.
  void SetActive(bool active) EXCLUDES(mu);
  // OnNetworkChange starts a new network generation: the cache is emptied
  // and saved at once, then a pass (when active) renews, saves and, with
  // warm_local_on_load, rewarms in the background. Called by the network
  // heartbeat.
  void OnNetworkChange() EXCLUDES(mu);
  // RestoreAfterEnable is Reload followed, when it succeeded, by
  // WarmLocalIfReady. Returns the reload error. Called by the refresh that
  // finds the agent active again.
  Result<void> RestoreAfterEnable() EXCLUDES(mu);
  // WarmLocalIfReady starts a warm injection when warm_local_on_load is
  // set and the manager is active. Called by a refresh after the DNS
  // server restarted or turbo came on.
  void WarmLocalIfReady() EXCLUDES(mu);

  // The three below are the manager's own steps, open to any owner.

  // Reload replaces the cache with the file's content and starts a forced
  // pass. Returns the load error, leaving the cache as it was.
  Result<void> Reload() EXCLUDES(mu);
  // PutFromMsg stores the response to (name, qtype) when it passes the
  // response checks and the manager is active, keeping its fastest
  // addresses; may probe before it returns.
  void PutFromMsg(const dnsmsg::Message* msg, std::string_view name, uint16_t qtype) EXCLUDES(mu);
  // IngestLookup looks (name, qtype) up and stores the answer. Returns the
  // lookup error, or "no resolver configured"; nothing when inactive.
  Result<void> IngestLookup(std::string_view name, uint16_t qtype) EXCLUDES(mu);

 private:
  // Tests and benchmarks drive a pass with their own clock and look at
  // the store through it (manager_peer.h).
  friend class ManagerPeer;

  // renewDue renews the entries that expire within the renewal margin or
  // have expired, and deletes entries stale for longer than max_stale_sec
  // unless forced; then writes the warm hosts file. Up to
  // renew_concurrency lookups wait at once, on threads of the pass that
  // end with it; stops early when the manager is being destroyed.
  void renewDue(Time now, bool force) EXCLUDES(mu);
  // learnNames looks up as type A, when active, every name of one pass
  // over the query log (each once) that is valid, not for this machine, and
  // not cached or due for renewal, with renew_concurrency lookups waiting
  // at once, and stores the answers.
  void learnNames(const std::vector<std::string>& names) EXCLUDES(mu);
  // writeWarmHostsFile writes the warm hosts file now (mode 0644, atomic).
  // One write runs at a time, since each may probe every cached address:
  // a call during a write returns at once and the running write goes once
  // more when it ends, so what the call asked for is written then.
  Result<void> writeWarmHostsFile() EXCLUDES(mu, warmMu);
  // injectWarmLocal writes the warm hosts file now, then again after a
  // forced pass and a save in the background; nothing when inactive.
  void injectWarmLocal() EXCLUDES(mu);
  // fastestHosts keeps the fastest addresses of an A or AAAA entry.
  Entry fastestHosts(Entry e) const;
  bool isActive() const EXCLUDES(mu);
  // The current resolver; it stays usable after it has been replaced.
  std::shared_ptr<const Upstream> resolverSnapshot() const EXCLUDES(mu);
  void markDirty() EXCLUDES(mu);
  // save writes the cache file when it changed since the last save.
  Result<void> save() EXCLUDES(mu);

  void scheduleInitial(std::stop_token run) REQUIRES(mu);
  void renewAfterNetworkChange();
  void renewLoop(std::stop_token run);
  // Applies the lookup of one entry of a pass; true when the cache changed.
  bool renewEntry(const Entry& old, const Result<dnsmsg::Message>& resp, Time now);
  // Whether a name from the query log is to be looked up: a valid name the
  // local server does not keep to itself, and not cached or due.
  bool needsLookup(const std::string& name, Time now) const;
  Result<void> saveLocked() REQUIRES(mu);
  std::shared_ptr<const hostLatencyProber> prober() const;

  const brand::DNSCache cfg;
  const std::string path;
  const std::string warmHostsPath;
  const Clock clock;
  const ResolverFactory newResolver;
  const ProberFactory newProber;
  Cache cache;

  mutable common::Mutex mu;
  std::shared_ptr<const Upstream> resolver GUARDED_BY(mu);
  // Cancels the running renewal loop and query-log task; none when idle.
  std::optional<std::stop_source> stop GUARDED_BY(mu);
  bool dirty GUARDED_BY(mu) = false;
  bool active GUARDED_BY(mu) = true;

  // The warm hosts file's writer (writeWarmHostsFile).
  common::Mutex warmMu;
  bool warmWriting GUARDED_BY(warmMu) = false;
  bool warmAgain GUARDED_BY(warmMu) = false;
  // The addresses ranked for the warm hosts file; only the one writer
  // (warmWriting) touches them, so no lock guards them.
  WarmPicks picks;

  // Last, so that its tasks are joined before anything else goes.
  common::TaskGroup tasks;
};

// NewManager makes a manager for the brand's dns_cache settings: the cache
// file and the warm hosts file beside the expanded state file, the query
// log resolved when capture is on, a resolver for the brand forwarders, an
// active manager with no tasks. The cache file is loaded; its errors are
// dropped. Never fails.
std::unique_ptr<Manager> NewManager(const brand::Config& config, const brand::PathSet& paths,
                                    ManagerOptions options = {});

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_MANAGER_H_
