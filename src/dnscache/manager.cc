/*
 * Implements the cache manager: the constructor builds the resolver and loads the cache file, and
 * Start hands the renewal loop, the query-log task and the initial pass to a TaskGroup. Each pass
 * (renewDue) walks a snapshot of the cache, picks entries near or past expiry, looks them up
 * through lookupWindow with a bounded number waiting, applies each answer with renewEntry, then
 * writes the warm hosts file. mu guards the resolver, the stop source and the dirty and active
 * flags, and cache-file saves happen under it only when dirty is set. warmMu lets one writer
 * produce the warm hosts file at a time, coalescing requests that arrive mid-write.
 */
#include "dnscache/manager.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <chrono>
#include <climits>

#include "common/memory.h"
#include "dnscache/cache_file.h"
#include "dnscache/latency_prober.h"
#include "dnscache/lookup_window.h"
#include "dnscache/query_log.h"
#include "dnscache/warm_hosts.h"
#include "dravikfile/local_names.h"
#include "dnsmsg/names.h"
#include "safe/atomic_write.h"
#include "safe/names.h"

namespace vntl::dnscache {

namespace {

using std::chrono::seconds;

// The values the manager applies when a setting is 0 or less.
constexpr int64_t kDefaultRenewIntervalSec = 30;
constexpr int64_t kDefaultRenewMarginSec = 60;
constexpr int64_t kDefaultMaxStaleSec = 86400;
constexpr int64_t kDefaultFastHostLimit = 2;
// After the initial pass, the warm injection waits this long so that the
// DNS server started alongside has come up.
constexpr Duration kInitialWarmDelay = seconds(2);

// For example, secondsOr(0, 30) and secondsOr(-5, 30) give 30 s, while secondsOr(10, 30) gives 10
// s.
Duration secondsOr(int64_t value, int64_t fallback) { return seconds(value > 0 ? value : fallback); }

// Names that the local server answers itself never reach an upstream: a
// cache file written before they were kept out may still hold some.
void dropLocalNames(Cache& cache) {
  for (const Entry& e : cache.Snapshot()) {
    if (dravikfile::IsLocalName(e.Name)) cache.Delete(e.Name, e.QType);
  }
}

int fastHostLimit(const brand::DNSCache& cfg) {
  if (cfg.fast_host_limit <= 0) return kDefaultFastHostLimit;
  // A huge setting is clamped rather than wrapped: 5000000000 becomes INT_MAX.
  return static_cast<int>(std::min<int64_t>(cfg.fast_host_limit, INT_MAX));
}

// One probe attempt: the lookup timeout, but never more than 750 ms.
Duration probeTimeout(const brand::DNSCache& cfg) {
  if (cfg.lookup_timeout_sec <= 0) return kDefaultProbeTimeout;
  // The setting is first held to 3600 s before it becomes a Duration, then capped by
  // kDefaultProbeTimeout.
  return std::min<Duration>(seconds(std::min<int64_t>(cfg.lookup_timeout_sec, 3600)), kDefaultProbeTimeout);
}

size_t renewConcurrency(const brand::DNSCache& cfg) {
  if (cfg.renew_concurrency <= 0) return brand::kDefaultRenewConcurrency;
  // Values above kMaxRenewConcurrency are cut to it; 0 or less takes the brand default.
  return static_cast<size_t>(std::min(cfg.renew_concurrency, brand::kMaxRenewConcurrency));
}

int maxEntries(const brand::DNSCache& cfg) {
  if (cfg.max_entries < 1) return kDefaultMaxEntries;
  return static_cast<int>(std::min<int64_t>(cfg.max_entries, INT_MAX));
}

brand::DNSCache settings(const brand::Config& config, const brand::PathSet& paths) {
  brand::DNSCache cfg = config.dns_cache;
  // The query log path is only filled in when capture is on; otherwise it stays as the
  // configuration gives it.
  if (cfg.capture_queries) cfg.query_log_path = config.DNSCacheQueryLogPath(paths);
  return cfg;
}

ResolverFactory resolverFactory(ManagerOptions& o) {
  // An injected factory wins, and it and the default's members are moved out of the caller's
  // options, which are consumed here.
  if (o.newResolver) return std::move(o.newResolver);
  // format, tls and lookup are moved into one ResolverOptions held by the lambda and passed to
  // every resolver it makes.
  return [opts = ResolverOptions{std::move(o.format), std::move(o.tls), std::move(o.lookup)}](
             const std::vector<std::string>& forwarders, Duration timeout,
             bool escape) -> std::shared_ptr<const Upstream> {
    return NewResolver(forwarders, timeout, escape, opts);
  };
}

ProberFactory proberFactory(ManagerOptions& o) {
  if (o.newProber) return std::move(o.newProber);
  return [](Duration timeout) -> std::shared_ptr<const hostLatencyProber> {
    return std::make_shared<tcpLatencyProber>(timeout);
  };
}

}  // namespace

// cache is initialised from cfg and clock, which are declared before it in the class, so both are
// already set.
Manager::Manager(const brand::Config& config, const brand::PathSet& paths, ManagerOptions options)
    : cfg(settings(config, paths)),
      path(config.DNSCachePath(paths.Expand(paths.state_file))),
      warmHostsPath(config.DNSCacheWarmHostsPath(paths.Expand(paths.state_file))),
      clock(options.now ? options.now : SystemClock()),
      newResolver(resolverFactory(options)),
      newProber(proberFactory(options)),
      cache(maxEntries(cfg), clock) {
  {
    common::MutexLock lock(mu);
    // The first resolver uses the configuration's remote_hosts and is never the escape kind; a
    // failed file load is dropped and leaves whatever the cache then holds.
    resolver = newResolver(config.expired_behavior.remote_hosts, seconds(cfg.lookup_timeout_sec), false);
    (void)LoadFile(path, cache);
    dropLocalNames(cache);
  }
  // Parsing the file takes several times the entries' own size.
  common::ReleaseFreeMemory();
}

std::unique_ptr<Manager> NewManager(const brand::Config& config, const brand::PathSet& paths,
                                    ManagerOptions options) {
  return std::make_unique<Manager>(config, paths, std::move(options));
}

Manager::~Manager() {
  {
    common::MutexLock lock(mu);
    // The renewal loop and query-log task watch the run token, not the group's own, so they are
    // stopped here before Close.
    if (stop) stop->request_stop();
  }
  tasks.Close();
}

void Manager::Start() {
  common::MutexLock lock(mu);
  // A second Start is ignored while tasks run; after Stop resets stop, Start can launch them
  // again.
  if (stop) return;
  stop.emplace();
  std::stop_token run = stop->get_token();
  // Each task keeps its own copy of the token, which stays usable after Stop resets the source.
  tasks.Go([this, run](std::stop_token) { renewLoop(run); });
  if (cfg.capture_queries && !cfg.query_log_path.empty()) {
    tasks.Go([this, run](std::stop_token closing) {
      // The names of one pass over the log, each once, are learned
      // together once the pass is read.
      QueryNameBatch batch(static_cast<size_t>(maxEntries(cfg)));
      tailQueryLog(
          run, cfg.query_log_path, [&batch](const std::string& name) { batch.Add(name); }, closing, {},
          [this, &batch] { learnNames(batch.Take()); });
    });
  }
  // Called with mu held, which scheduleInitial requires; it only queues the pass.
  scheduleInitial(run);
}

void Manager::Stop() {
  common::MutexLock lock(mu);
  if (stop) {
    stop->request_stop();
    // Resetting allows a later Start; the save follows under the same lock, so it is ordered with
    // other saves.
    stop.reset();
  }
  (void)saveLocked();
}

void Manager::SetForwarders(const std::vector<std::string>& forwarders, Forwarders whose) {
  if (forwarders.empty()) return;
  // The resolver is made before taking mu, since building it reaches outside the manager.
  std::shared_ptr<const Upstream> next =
      newResolver(forwarders, seconds(cfg.lookup_timeout_sec), whose == Forwarders::kEscape);
  common::MutexLock lock(mu);
  // The refresh cycle hands the same list over and over; keeping the
  // resolver keeps its open connections.
  if (!SameResolver(resolver.get(), next.get())) resolver = std::move(next);
}

void Manager::SetActive(bool on) {
  bool saved = false;
  {
    common::MutexLock lock(mu);
    bool was = active;
    active = on;
    // Only a change from on to off saves; repeated calls with false do nothing.
    if (was && !on) {
      (void)saveLocked();
      saved = true;
    }
  }
  // The file's text is as large as the cache; a burst of pauses would
  // otherwise keep it.
  if (saved) common::ReleaseFreeMemory();
}

void Manager::OnNetworkChange() {
  {
    common::MutexLock lock(mu);
    cache.BumpNetworkGen();
    // Entries from earlier generations go, and dirty is forced so the emptied cache is written to
    // its file at once.
    cache.PurgeOtherNetworkGen();
    dirty = true;
    (void)saveLocked();
  }
  tasks.Go([this](std::stop_token) { renewAfterNetworkChange(); });
}

void Manager::renewAfterNetworkChange() {
  if (!isActive()) return;
  // Forced, so entries stale past max_stale_sec are renewed rather than deleted.
  renewDue(clock(), true);
  (void)save();
  if (cfg.warm_local_on_load) injectWarmLocal();
}

Result<void> Manager::Reload() {
  // The time is taken before the load, so the forced pass below renews against the moment of the
  // reload.
  Time at = clock();
  {
    common::MutexLock lock(mu);
    // A failed load returns before dirty is touched.
    if (auto loaded = LoadFile(path, cache); !loaded) return loaded;
    dropLocalNames(cache);
    // The cache now matches its file, so nothing is owed to a save.
    dirty = false;
  }
  common::ReleaseFreeMemory();
  // The next periodic pass saves what this one changes.
  tasks.Go([this, at](std::stop_token) {
    renewDue(at, true);
    // The pass's copies of the entries are freed only as it returns.
    common::ReleaseFreeMemory();
  });
  return {};
}

Result<void> Manager::RestoreAfterEnable() {
  if (auto reloaded = Reload(); !reloaded) return reloaded;
  WarmLocalIfReady();
  return {};
}

void Manager::WarmLocalIfReady() {
  if (!cfg.warm_local_on_load || !isActive()) return;
  tasks.Go([this](std::stop_token) { injectWarmLocal(); });
}

void Manager::injectWarmLocal() {
  // The file is written once from the cache as it is, then again after the background pass has
  // renewed and saved.
  if (!isActive()) return;
  (void)writeWarmHostsFile();
  tasks.Go([this](std::stop_token) {
    renewDue(clock(), true);
    (void)save();
    (void)writeWarmHostsFile();
  });
}

void Manager::scheduleInitial(std::stop_token run) {
  tasks.Go([this, run](std::stop_token) {
    renewDue(clock(), true);
    (void)save();
    // SleepFor returns false when run is stopped, so a Stop during the delay skips the warm
    // injection.
    if (!common::SleepFor(run, kInitialWarmDelay)) return;
    if (cfg.warm_local_on_load && isActive()) injectWarmLocal();
  });
}

void Manager::renewLoop(std::stop_token run) {
  const Duration period = secondsOr(cfg.renew_interval_sec, kDefaultRenewIntervalSec);
  // The schedule follows the steady clock, while passes use the injected clock for cache times.
  auto next = std::chrono::steady_clock::now() + period;
  while (common::SleepUntil(run, next)) {
    if (isActive()) {
      renewDue(clock(), false);
      (void)save();
    }
    // Like a ticker: a pass that overran its period skips the ticks it missed.
    next += period;
    auto t = std::chrono::steady_clock::now();
    // With a 30 s period and a pass that ended 70 s past next, next moves (70/30 + 1) * 30 = 90 s,
    // landing 20 s after now.
    if (next <= t) next += ((t - next) / period + 1) * period;
  }
}

void Manager::renewDue(Time now, bool force) {
  const Duration margin = secondsOr(cfg.renew_before_expiry_sec, kDefaultRenewMarginSec);
  const Duration staleLimit = secondsOr(cfg.max_stale_sec, kDefaultMaxStaleSec);
  std::vector<Entry> due;
  for (Entry& e : cache.Snapshot()) {
    // Local names are dropped on every pass, not only at load.
    if (dravikfile::IsLocalName(e.Name)) {
      cache.Delete(e.Name, e.QType);
      markDirty();
      continue;
    }
    if (e.Expired(now)) {
      // With the default limit of 86400 s, an entry expired 90000 s ago is deleted on a periodic
      // pass but renewed on a forced one.
      if (!force && now.Sub(e.ExpiresAt) > staleLimit) {
        cache.Delete(e.Name, e.QType);
        markDirty();
        continue;
      }
    } else if (!e.NeedsRenew(now, margin)) {
      continue;
    }
    // Due are expired entries that survived and live entries within the renewal margin.
    due.push_back(std::move(e));
  }
  std::shared_ptr<const Upstream> upstream = resolverSnapshot();
  // Without a resolver the due entries are kept as they are, and the warm hosts file is still
  // written.
  if (upstream && !due.empty()) {
    std::vector<Question> questions;
    questions.reserve(due.size());
    for (const Entry& e : due) questions.push_back({e.Name, e.QType});
    bool changed = false;
    lookupWindow(
        *upstream, questions, renewConcurrency(cfg),
        [&](size_t i, Result<dnsmsg::Message> resp) { changed |= renewEntry(due[i], resp, now); },
        [this] { return tasks.closing(); });
    // mu is taken once after the window rather than once per answer.
    if (changed) markDirty();
  }
  // Once the destructor closes the group, the pass ends without writing the warm hosts file.
  if (tasks.closing()) return;
  (void)writeWarmHostsFile();
}

bool Manager::renewEntry(const Entry& old, const Result<dnsmsg::Message>& resp, Time now) {
  if (!resp) return false;  // kept as it is; the next pass tries again
  std::optional<Entry> fresh = safeEntryFromMsg(&*resp, old.Name, old.QType, now, cache.NetworkGen());
  if (!fresh) {
    // An answer that fails the response checks removes the entry; this still changes the cache, so
    // true is returned.
    cache.Delete(old.Name, old.QType);
  } else {
    Entry e = fastestHosts(std::move(*fresh));
    // The renewed entry keeps the old access time, so a renewal never counts as use.
    e.LastAccess = old.LastAccess;
    cache.Put(std::move(e));
  }
  return true;
}

bool Manager::needsLookup(const std::string& name, Time now) const {
  if (!safe::ValidDNSName(name) || dravikfile::IsLocalName(name)) return false;
  std::optional<Time> expiry = cache.Expiry(name, dnsmsg::kTypeA);
  if (!expiry) return true;
  // With a 60 s margin, an entry expiring in 45 s is looked up, one in 300 s is not; an expired
  // one gives a negative gap and is looked up.
  return expiry->Sub(now) <= secondsOr(cfg.renew_before_expiry_sec, kDefaultRenewMarginSec);
}

void Manager::learnNames(const std::vector<std::string>& names) {
  if (names.empty() || tasks.closing() || !isActive()) return;
  std::shared_ptr<const Upstream> upstream = resolverSnapshot();
  if (!upstream) return;
  const Time now = clock();
  std::vector<Question> questions;
  for (const std::string& name : names) {
    if (needsLookup(name, now)) questions.push_back({name, dnsmsg::kTypeA});
  }
  lookupWindow(
      *upstream, questions, renewConcurrency(cfg),
      [&](size_t i, Result<dnsmsg::Message> resp) {
        // Failed lookups are dropped; PutFromMsg rechecks activity and local names and marks the
        // cache dirty.
        if (resp) PutFromMsg(&*resp, questions[i].name, dnsmsg::kTypeA);
      },
      [this] { return tasks.closing(); });
}

void Manager::PutFromMsg(const dnsmsg::Message* msg, std::string_view name, uint16_t qtype) {
  if (msg == nullptr || !isActive() || dravikfile::IsLocalName(name)) return;
  std::optional<Entry> e = safeEntryFromMsg(msg, name, qtype, clock(), cache.NetworkGen());
  if (!e) return;
  // Probing for the fastest addresses happens before the put and with no manager lock held.
  cache.Put(fastestHosts(std::move(*e)));
  markDirty();
}

Result<void> Manager::IngestLookup(std::string_view name, uint16_t qtype) {
  if (!isActive() || dravikfile::IsLocalName(name)) return {};
  std::shared_ptr<const Upstream> upstream = resolverSnapshot();
  if (!upstream) return Fail("no resolver configured");
  // The blocking Exchange runs on the caller's thread.
  Result<dnsmsg::Message> resp = upstream->Exchange(name, qtype);
  if (!resp) return std::unexpected(resp.error());
  PutFromMsg(&*resp, name, qtype);
  return {};
}

// A new prober is made on each call, with the capped probe timeout.
std::shared_ptr<const hostLatencyProber> Manager::prober() const { return newProber(probeTimeout(cfg)); }

Entry Manager::fastestHosts(Entry e) const {
  std::shared_ptr<const hostLatencyProber> p = prober();
  return entryFastestHosts(fastHostLimit(cfg), p.get(), std::move(e));
}

Result<void> Manager::writeWarmHostsFile() {
  // An empty path turns the warm hosts file off.
  if (warmHostsPath.empty()) return {};
  {
    common::MutexLock lock(warmMu);
    // Three calls during one write set warmAgain each time, and the running writer does just one
    // more write for all of them.
    if (warmWriting) {
      warmAgain = true;
      return {};
    }
    warmWriting = true;
  }
  Result<void> written;
  for (;;) {
    Time t = clock();
    std::shared_ptr<const hostLatencyProber> p = prober();
    // picks is only touched here, by the single writer warmWriting admits.
    std::string text = warmHostsText(cache.Snapshot(), t, fastHostLimit(cfg), p.get(), &picks);
    written = safe::AtomicWrite(warmHostsPath, text, 0644);
    {
      common::MutexLock lock(warmMu);
      // The loop ends when no request came during the write or the group is closing; written holds
      // the last write's result.
      if (!warmAgain || tasks.closing()) {
        warmWriting = false;
        warmAgain = false;
        break;
      }
      warmAgain = false;
    }
  }
  // The text was made from a copy of every entry.
  common::ReleaseFreeMemory();
  return written;
}

bool Manager::isActive() const {
  common::MutexLock lock(mu);
  return active;
}

std::shared_ptr<const Upstream> Manager::resolverSnapshot() const {
  common::MutexLock lock(mu);
  return resolver;
}

void Manager::markDirty() {
  common::MutexLock lock(mu);
  dirty = true;
}

// Every pass ends here: what it copied, and the file's text, are given
// back to the system once it is written.
Result<void> Manager::save() {
  Result<void> saved;
  {
    common::MutexLock lock(mu);
    saved = saveLocked();
  }
  common::ReleaseFreeMemory();
  return saved;
}

Result<void> Manager::saveLocked() {
  if (!dirty) return {};
  // dirty is cleared only after a successful write, so a failed save is tried again by the next
  // one.
  if (auto saved = SaveFile(path, cache, clock); !saved) return saved;
  dirty = false;
  return {};
}

}  // namespace vntl::dnscache
