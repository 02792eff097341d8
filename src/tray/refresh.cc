// The refresh cycle: the one place where the user's choices, the portal
// escape and the brand configuration are turned into a server
// configuration, a running (or stopped) server, a cache on or off, what the
// status item shows and the system's DNS settings.
#include <utility>

#include "common/file.h"
#include "dnscache/resolver.h"
#include "dnsrun/socket_owner.h"
#include "dravikfile/render.h"
#include "network/dns_order.h"
#include "network/helper_run.h"
#include "safe/atomic_write.h"
#include "tray/controller.h"

namespace vntl::tray {

namespace {

bool featureOn(const std::map<std::string, bool>& features, const std::string& name) {
  auto it = features.find(name);
  return it != features.end() && it->second;
}

}  // namespace

void Controller::refreshAll() {
  if (decideAndDraw()) syncInOrder();
}

// The system DNS steps never overlap, and each applies the decision that
// stands when it runs, not the one of the refresh that asked for it: a
// pause's hand-back that waits on a slow helper run must not land after
// the re-enable that followed it and leave the system handed back while
// the status says otherwise.
//
// The cache flush the decision asked for runs here too: it is one more run
// of the privileged helper (sudo may wait on the network for seconds), so
// it must not hold mu, and it comes before the change of the system's DNS
// as it did when it was part of the decision.
void Controller::syncInOrder() {
  Result<void> synced;
  ++syncsWaiting;
  {
    common::MutexLock order(syncMu);
    --syncsWaiting;
    Snapshot s;
    bool flush;
    {
      common::MutexLock lock(mu);
      if (exiting) return;
      s = snapshotLocked();
      flush = std::exchange(flushPending, false);
    }
    if (flush && platform.flushDNSCache) (void)platform.flushDNSCache();
    synced = syncSystemLocalDNS(s.user, s.runtime, s.handBack);
  }
  noteSystemDNS(synced);
}

std::optional<Controller::Snapshot> Controller::decideAndDraw() {
  const Time t = now();
  Snapshot s;
  {
    common::MutexLock lock(mu);
    if (exiting) return std::nullopt;
    s = refreshLocked(t);
  }
  present(s, t);
  return s;
}

// Steps that decide, under mu: the server's configuration and process and
// the cache manager follow each other in the order refreshes were taken.
Controller::Snapshot Controller::refreshLocked(Time t) {
  if (user.TempDisable.Sync(t)) saveUserLocked();
  runtime = state::Compute(cfg, t, user);

  std::map<std::string, bool> features = state::EffectiveFeatures(cfg, user);
  if (user.TempDisable.IsActive(t)) features["local_cache"] = false;

  std::string mode = runtime.Mode;
  std::vector<std::string> forwarders = portalEscape ? portalEscape->Forwarders() : std::vector<std::string>{};
  const bool captive = !forwarders.empty();
  if (captive) {
    mode = "captive";
    features = {{"local_cache", false}, {"custom_forwarders", true}, {"log_queries", true}};
  }
  writeDravikfileLocked(mode, features, forwarders);

  const bool active = state::IsVNTLActive(t, user);
  const bool becameInactive = !active && !vntlInactive;
  const bool becameActive = active && vntlInactive;
  const bool turbo = state::IsTurboActive(cfg, mode, features, t, user);
  shouldRunDNS = active && mode != "disabled" && mode != "captive";
  dnsStartErr.reset();
  // Nothing the watch found about a server that is not meant to serve
  // decides anything: a pause or an escape hands the system back anyway.
  if (!shouldRunDNS) {
    serverWatch.Reset();
    upstreamWatch.Reset();
    watchedPid = 0;
  }

  bool restart = false;
  const std::string& conf = paths.vntl_configfile_path;
  if (captive) {
    (void)dnsRunner.Sync(false, conf);
    lastDNSMode.clear();
  } else {
    // The flush is left to the system DNS step, which runs without mu.
    if (becameInactive) flushPending = true;
    restart = becameInactive || mode != lastDNSMode;
    Result<void> started = restart ? dnsRunner.Restart(conf) : dnsRunner.Sync(true, conf);
    if (restart) lastDNSMode = mode;
    if (!started) dnsStartErr = started.error();
  }
  vntlInactive = !active;
  feedCacheLocked(mode, restart, becameActive, turbo, features, forwarders);
  lastTurboActive = turbo;

  lastFeatures = std::move(features);
  lastServerProblem.clear();
  listenTaken = false;
  if (shouldRunDNS) {
    if (auto problem = serverProblem()) lastServerProblem = *problem;
    // Only a socket some other process holds counts: right after a start
    // the server may not have bound yet, and the watch sees to one that
    // never does.
    Result<void> holds = dnsRunner.HoldsListenAddress(dnscache::normalizeServer(cfg.vntl_config.listen));
    listenTaken = !holds && holds.error().Is(dnsrun::ErrHeldByAnother);
  }
  return snapshotLocked();
}

Controller::Snapshot Controller::snapshotLocked() {
  Snapshot s;
  s.user = user;
  s.runtime = runtime;
  s.network = network;
  s.networkFlash = networkFlash;
  if (network.Alerting()) s.networkText = network.Title + " — click VNTL icon for help";
  StatusFacts& f = s.facts;
  f.mode = runtime.Mode;
  f.turbo = lastTurboActive;
  // The escape's own lock comes after mu.
  f.escapeActive = portalEscape && portalEscape->State().Active;
  f.serverProblem = lastServerProblem;
  f.server = serverWatch.health();
  f.upstreamsUnreachable = upstreamWatch.handedBack();
  f.socketTaken = listenTaken;
  f.systemDNSError = systemDNSError;
  f.systemDNSNotPermitted = systemDNSNotPermitted;
  s.handBack = serverWatch.handedBack() || upstreamWatch.handedBack() || f.socketTaken;
  s.features = lastFeatures;
  s.items = items;
  return s;
}

void Controller::noteSystemDNS(const Result<void>& synced) {
  const std::string err = synced ? "" : synced.error().message();
  // sudo's own refusal says so; otherwise the group database (read outside
  // mu) tells whether this user was ever allowed.
  const bool notPermitted = !synced && (synced.error().Is(network::ErrNotPermitted) || !mayChangeSystemDNS());
  {
    common::MutexLock lock(mu);
    if (err == systemDNSError && notPermitted == systemDNSNotPermitted) return;
    systemDNSError = err;
    systemDNSNotPermitted = notPermitted;
  }
  presentStatus();
}

void Controller::writeDravikfileLocked(std::string_view mode, const std::map<std::string, bool>& features,
                                       const std::vector<std::string>& forwarders) {
  Result<std::string> text =
      dravikfile::Render(cfg, mode, features, mode == "captive" ? forwarders : std::vector<std::string>{});
  if (!text) {
    dravikfileErr = text.error();
    return;
  }
  dravikfileErr.reset();
  // The steady state renders the same bytes every time; the file then
  // already holds them and a rewrite would only wake the server's watcher.
  const std::string& path = paths.vntl_configfile_path;
  if (auto current = common::ReadFile(path); current && *current == *text) return;
  if (auto written = safe::AtomicWrite(path, *text, 0644); !written) dravikfileErr = written.error();
}

void Controller::feedCacheLocked(std::string_view mode, bool restart, bool becameActive, bool turbo,
                                 const std::map<std::string, bool>& features,
                                 const std::vector<std::string>& forwarders) {
  if (!dnsCache) return;
  if (mode == "captive") {
    dnsCache->SetForwarders(forwarders, true);
  } else {
    dnsCache->SetForwarders(cfg.expired_behavior.remote_hosts, false);
  }
  const bool cacheOn = shouldRunDNS && featureOn(features, "local_cache");
  dnsCache->SetActive(cacheOn);
  if (becameActive) {
    (void)dnsCache->RestoreAfterEnable();
  } else if (cacheOn && (restart || (turbo && !lastTurboActive))) {
    dnsCache->WarmLocalIfReady();
  }
}

void Controller::syncSystemLocalDNS() { syncInOrder(); }

namespace {

// The local server off the front of every list, then DHCP everywhere (both
// steps, whatever the first did); the first failure is returned.
Result<void> handToNetwork(const std::string& local, network::DHCP* dhcp, network::LocalDNS* services) {
  Result<void> removed = local.empty() ? Result<void>() : network::platformRemoveLocalDNSFirst(local, dhcp, services);
  Result<void> restored = network::platformRestoreDHCPDNSAll(dhcp, services);
  return removed ? restored : removed;
}

}  // namespace

// Runs commands (each change is one run of the privileged helper), so it
// works on copies and never holds mu. Every change is tried again by the
// next refresh; the first failure is returned so the status can tell.
Result<void> Controller::syncSystemLocalDNS(const state::UserState& u, const state::Runtime& r, bool handBack) {
  if (!cfg.local_dns.enabled) return {};
  std::shared_ptr<network::Escape> escape = currentEscape();
  const bool escapeActive = escape && escape->State().Active;
  const Time t = now();
  const std::string local = cfg.LocalDNSAddress();
  network::DHCP* dhcp = platform.dhcp.get();
  network::LocalDNS* services = platform.services.get();
  if (!state::IsVNTLActive(t, u)) return handToNetwork(local, dhcp, services);
  if (escapeActive || r.Mode == "disabled") {
    if (local.empty()) return {};
    return network::platformRemoveLocalDNSFirst(local, dhcp, services);
  }
  const std::vector<std::string> primaries = primaryLookupServers();
  if (state::IsTurboActive(cfg, r.Mode, state::EffectiveFeatures(cfg, u), t, u)) {
    if (local.empty()) return {};
    // The local server failed the watch: the machine resolves through the
    // network's own resolvers, as during a pause, until it answers again.
    if (handBack) return handToNetwork(local, dhcp, services);
    return network::platformEnsureLocalDNSFirst(local, primaries, dhcp, services).status;
  }
  return network::platformEnsurePrimaryDNSFirst(primaries, dhcp, services).status;
}

std::shared_ptr<network::Escape> Controller::currentEscape() const {
  common::MutexLock lock(mu);
  return portalEscape;
}

std::vector<std::string> Controller::primaryLookupServers() const {
  std::shared_ptr<network::Escape> escape = currentEscape();
  if (escape) {
    std::vector<std::string> forwarders = escape->Forwarders();
    if (!forwarders.empty()) return forwarders;
  }
  return cfg.expired_behavior.remote_hosts;
}

}  // namespace vntl::tray
