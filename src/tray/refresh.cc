// The refresh cycle: the one place where the user's choices, the portal
// escape and the brand configuration are turned into a decision (a server
// configuration, a running or stopped server, a cache on or off, where the
// system's DNS must point), and where that decision is applied to what the
// status item shows and to the system's DNS settings.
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

using state::Feature;
using state::Mode;

// Decides under mu, then applies the decision outside it: first what the
// status item shows, then the system's DNS, which runs the privileged
// helper and may take seconds.
void Controller::refreshAll() {
  if (!decide()) return;
  presentStatus();
  syncInOrder();
}

bool Controller::decide() {
  const Time t = now();
  common::MutexLock lock(mu);
  if (exiting) return false;
  decideLocked(t);
  return true;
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
    SystemDNSPlan plan;
    bool flush;
    {
      common::MutexLock lock(mu);
      if (exiting) return;
      plan = systemDNSPlanLocked();
      flush = std::exchange(flushPending, false);
    }
    if (flush && platform.flushDNSCache) (void)platform.flushDNSCache();
    synced = applySystemDNS(plan);
  }
  noteSystemDNS(synced);
}

// Steps that decide, under mu: the server's configuration and process and
// the cache manager follow each other in the order refreshes were taken.
// Everything the apply steps need is left in the members.
void Controller::decideLocked(Time t) {
  if (user.TempDisable.Sync(t)) saveUserLocked();
  runtime = state::Compute(cfg, t, user);
  paused = user.TempDisable.IsActive(t);

  std::map<std::string, bool> features = state::EffectiveFeatures(cfg, user);
  if (paused) features[FeatureName(Feature::kLocalCache)] = false;

  // The escape is read once: whether it holds the system's DNS, and the
  // network's resolvers it uses while it does.
  const network::EscapeState escape = portalEscape ? portalEscape->State() : network::EscapeState{};
  escapeActive = escape.Active;
  escapeForwarders = escape.Active ? escape.UsedDHCPServers : std::vector<std::string>{};
  Mode mode = runtime->Mode;
  const bool captive = !escapeForwarders.empty();
  if (captive) {
    mode = Mode::kCaptive;
    features = {{FeatureName(Feature::kLocalCache), false},
                {FeatureName(Feature::kCustomForwarders), true},
                {FeatureName(Feature::kLogQueries), true}};
  }
  writeDravikfileLocked(mode, features, escapeForwarders);

  const bool active = state::IsVNTLActive(t, user);
  const bool becameInactive = !active && !vntlInactive;
  const bool becameActive = active && vntlInactive;
  const bool turbo = state::IsTurboActive(cfg, mode, features, t, user);
  shouldRunDNS = active && mode == Mode::kActive;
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
    dnsRunner.Stop();
    lastDNSMode.reset();
  } else {
    // The flush is left to the system DNS step, which runs without mu.
    if (becameInactive) flushPending = true;
    restart = becameInactive || mode != lastDNSMode;
    Result<void> started = restart ? dnsRunner.Restart(conf) : dnsRunner.Sync(/*want=*/true, conf);
    if (restart) lastDNSMode = mode;
    if (!started) dnsStartErr = started.error();
  }
  vntlInactive = !active;
  feedCacheLocked(mode, restart, becameActive, turbo, features, escapeForwarders);
  lastTurboActive = turbo;
  lastFeatures = std::move(features);
  checkListenAddressLocked();
}

// Only a socket some other process holds counts: right after a start the
// server may not have bound yet, and the watch sees to one that never does.
void Controller::checkListenAddressLocked() {
  lastServerProblem.clear();
  listenTaken = false;
  if (!shouldRunDNS) return;
  if (auto problem = serverProblem()) lastServerProblem = *problem;
  Result<void> holds = dnsRunner.HoldsListenAddress(dnscache::normalizeServer(cfg.vntl_config.listen));
  listenTaken = !holds && holds.error().Is(dnsrun::ErrHeldByAnother);
}

bool Controller::handBackLocked() const {
  return serverWatch.handedBack() || upstreamWatch.handedBack() || listenTaken;
}

// A healthy heartbeat needs no new decision, only a fresh look at what is
// verified about the server's address (another program may have taken it
// or let it go) and a redraw; the system's DNS follows when that look
// changes where it must point, or when the caller asks (a recovery).
void Controller::recheck(bool resync) {
  bool moved;
  {
    common::MutexLock lock(mu);
    if (exiting) return;
    const bool before = handBackLocked();
    checkListenAddressLocked();
    moved = handBackLocked() != before;
  }
  presentStatus();
  if (resync || moved) syncInOrder();
}

// What the system's DNS must look like under the decision that stands:
// the local server first while the local cache is in effect and answers,
// the primaries first while it is not in effect, the network's own
// resolvers while the agent is off or paused or the local server failed
// the watch, and no local server while the escape holds the system.
Controller::SystemDNSPlan Controller::systemDNSPlanLocked() const {
  SystemDNSPlan plan;
  plan.local = cfg.LocalDNSAddress();
  plan.primaries = escapeForwarders.empty() ? cfg.expired_behavior.remote_hosts : escapeForwarders;
  if (!cfg.local_dns.enabled) {
    plan.step = SystemDNSPlan::kLeave;
  } else if (vntlInactive) {
    plan.step = SystemDNSPlan::kHandToNetwork;
  } else if (escapeActive || (runtime && runtime->Mode == Mode::kDisabled)) {
    plan.step = plan.local.empty() ? SystemDNSPlan::kLeave : SystemDNSPlan::kRemoveLocal;
  } else if (!lastTurboActive) {
    plan.step = SystemDNSPlan::kPrimaryFirst;
  } else if (plan.local.empty()) {
    plan.step = SystemDNSPlan::kLeave;
  } else {
    // The local server failed the watch: the machine resolves through the
    // network's own resolvers, as during a pause, until it answers again.
    plan.step = handBackLocked() ? SystemDNSPlan::kHandToNetwork : SystemDNSPlan::kLocalFirst;
  }
  return plan;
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

void Controller::writeDravikfileLocked(Mode mode, const std::map<std::string, bool>& features,
                                       const std::vector<std::string>& forwarders) {
  Result<std::string> text = dravikfile::Render(cfg, state::ModeName(mode), features,
                                                mode == Mode::kCaptive ? forwarders : std::vector<std::string>{});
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

void Controller::feedCacheLocked(Mode mode, bool restart, bool becameActive, bool turbo,
                                 const std::map<std::string, bool>& features,
                                 const std::vector<std::string>& forwarders) {
  if (!dnsCache) return;
  if (mode == Mode::kCaptive) {
    dnsCache->SetForwarders(forwarders, dnscache::Manager::Forwarders::kEscape);
  } else {
    dnsCache->SetForwarders(cfg.expired_behavior.remote_hosts, dnscache::Manager::Forwarders::kBrand);
  }
  const bool cacheOn = shouldRunDNS && state::FeatureOn(features, Feature::kLocalCache);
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
// works on the plan's copy and never holds mu. Every change is tried again
// by the next refresh; the first failure is returned so the status can tell.
Result<void> Controller::applySystemDNS(const SystemDNSPlan& plan) {
  network::DHCP* dhcp = platform.dhcp.get();
  network::LocalDNS* services = platform.services.get();
  switch (plan.step) {
    case SystemDNSPlan::kLeave:
      return {};
    case SystemDNSPlan::kHandToNetwork:
      return handToNetwork(plan.local, dhcp, services);
    case SystemDNSPlan::kRemoveLocal:
      return network::platformRemoveLocalDNSFirst(plan.local, dhcp, services);
    case SystemDNSPlan::kLocalFirst:
      return network::platformEnsureLocalDNSFirst(plan.local, plan.primaries, dhcp, services).status;
    case SystemDNSPlan::kPrimaryFirst:
      return network::platformEnsurePrimaryDNSFirst(plan.primaries, dhcp, services).status;
  }
  return {};
}

std::shared_ptr<network::Escape> Controller::currentEscape() const {
  common::MutexLock lock(mu);
  return portalEscape;
}

std::vector<std::string> Controller::primaryLookupServers() const {
  common::MutexLock lock(mu);
  return systemDNSPlanLocked().primaries;
}

}  // namespace vntl::tray
