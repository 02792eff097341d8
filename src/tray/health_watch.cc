// The watch: every second it asks the local server a name it must answer
// from its own data, and once per heartbeat interval it asks the encrypted
// upstreams, while the system should be resolving through the local
// server. It restarts a server that fell silent, hands the system's DNS to
// the network's resolvers when the server stays silent or the upstreams
// are out of reach, and takes it back once they answer again. mu guards
// the watch's state; no probe and no change of the system's DNS runs under
// it (a restart does, as the refresh cycle's does).
#include <chrono>

#include "common/abandonable.h"
#include "common/task_group.h"
#include "tray/controller.h"

namespace vntl::tray {

namespace {

Duration heartbeatPeriod(const brand::Config& cfg) {
  return std::chrono::seconds(cfg.network_monitor.heartbeat_interval_sec > 0
                                  ? cfg.network_monitor.heartbeat_interval_sec
                                  : 5);
}

}  // namespace

void Controller::startHealthWatch() {
  const Duration period = options.watchPeriod;
  if (period <= Duration::zero()) return;
  tasks.Go([this, period](std::stop_token stop) {
    while (!stop.stop_requested()) {
      const auto next = std::chrono::steady_clock::now() + period;
      runHealthCheck(stop);
      if (!common::SleepUntil(stop, next)) return;
    }
  });
}

void Controller::runHealthCheck(std::stop_token stop) {
  {
    common::MutexLock lock(mu);
    if (exiting || !shouldRunDNS) return;
  }
  // Read before the probe: a server that starts meanwhile is judged on the
  // next beat, with its grace.
  const pid_t pid = dnsRunner.Pid();
  const bool answered = probes.server();
  const Time t = now();
  WatchAction action;
  bool changed;
  bool upstreamsDue;
  {
    common::MutexLock lock(mu);
    if (exiting || !shouldRunDNS) return;
    // A new process is a (re)start by the refresh cycle: it gets its
    // grace. No process at all is a server that died.
    if (pid != 0 && pid != watchedPid) {
      serverWatch.Started(t);
      watchedPid = pid;
    }
    const ServerHealth before = serverWatch.health();
    action = serverWatch.Probed(answered, pid != 0, t);
    if (action == WatchAction::kRestart) {
      // The file the refresh cycle last wrote; under mu, so that the
      // restart and a refresh's start never interleave.
      Result<void> started = dnsRunner.Restart(paths.vntl_configfile_path);
      dnsStartErr.reset();
      if (!started) dnsStartErr = started.error();
      watchedPid = dnsRunner.Pid();
    }
    changed = serverWatch.health() != before;
    upstreamsDue = upstreamCheckDueLocked();
  }
  if (action == WatchAction::kHandBack || action == WatchAction::kTakeBack) {
    refreshAll();  // redraws and brings the system's DNS in line
  } else if (changed) {
    presentStatus();
  }
  if (upstreamsDue) (void)checkUpstreams(stop);
}

// The upstreams are asked while the system should resolve through an
// answering local server, and while it is handed to the network for them
// (to notice their return).
bool Controller::upstreamCheckDueLocked() {
  const bool localFirst = lastTurboActive && cfg.local_dns.enabled && !cfg.LocalDNSAddress().empty();
  if (!localFirst) {
    upstreamWatch.Reset();
    return false;
  }
  if (!upstreamWatch.handedBack() && serverWatch.health() != ServerHealth::kAnswering) return false;
  return upstreamsAskedAt.IsZero() || now().Sub(upstreamsAskedAt) >= heartbeatPeriod(cfg);
}

bool Controller::checkUpstreams(std::stop_token stop) {
  {
    common::MutexLock lock(mu);
    upstreamsAskedAt = now();
  }
  // Each probe waits on the network for seconds; quitting does not wait.
  std::optional<bool> reachable = common::CallAbandonable<bool>(stop, probes.upstreams);
  if (!reachable) return false;
  bool networkAnswers = false;
  if (!*reachable) {
    networkAnswers = common::CallAbandonable<bool>(stop, probes.networkResolvers).value_or(false);
  }
  WatchAction action;
  bool handedBack;
  {
    common::MutexLock lock(mu);
    if (exiting) return false;
    action = upstreamWatch.Probed(*reachable, networkAnswers);
    handedBack = upstreamWatch.handedBack();
  }
  if (action != WatchAction::kNone) refreshAll();
  return handedBack;
}

bool Controller::localPathAtFault(std::stop_token stop) {
  {
    common::MutexLock lock(mu);
    const bool localFirst = shouldRunDNS && lastTurboActive && cfg.local_dns.enabled;
    if (!localFirst) return false;
    // Handed back already: the system asks the network's resolvers, and a
    // failed probe is the network's own.
    if (serverWatch.handedBack() || upstreamWatch.handedBack()) return false;
    if (serverWatch.health() != ServerHealth::kAnswering) return true;
  }
  // Asked afresh: the watch may not have seen a hang of the last second,
  // which the probe's lookups did.
  if (!probes.server()) return true;
  // The server answers its own names; the lookups it forwards may not.
  return checkUpstreams(stop);
}

}  // namespace vntl::tray
