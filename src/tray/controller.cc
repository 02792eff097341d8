#include "tray/controller.h"

#include "brand/bundle.h"
#include "dnsrun/bind_privilege.h"
#include "tray/health_probe.h"

namespace vntl::tray {

namespace {

// On Linux a normal user's server needs a file capability for port 53;
// without it the server exits at once and would otherwise go unexplained.
std::function<std::optional<std::string>()> defaultServerProblem(const brand::Config& cfg,
                                                                 const brand::PathSet& paths) {
  if (cfg.os != common::OS::kLinux) return [] { return std::optional<std::string>(); };
  return [binary = paths.dns_binary, listen = cfg.vntl_config.listen] {
    return dnsrun::BindPrivilegeProblem(binary, listen);
  };
}

// The real probe for every one the options leave out.
HealthProbes probesFor(const brand::Config& cfg, const platformset::PlatformSet& platform, const Options& options) {
  HealthProbes given = options.health;
  if (given.server && given.upstreams && given.networkResolvers) return given;
  HealthProbes real = RealHealthProbes(cfg, options.cache, platform.dhcp, platform.services);
  if (!given.server) given.server = std::move(real.server);
  if (!given.upstreams) given.upstreams = std::move(real.upstreams);
  if (!given.networkResolvers) given.networkResolvers = std::move(real.networkResolvers);
  return given;
}

}  // namespace

Controller::Controller(const brand::Config& cfg, brand::PathSet paths, platformset::PlatformSet platform,
                       toolkit::Toolkit& toolkit, Options options)
    : cfg(cfg),
      paths(std::move(paths)),
      platform(std::move(platform)),
      tk(toolkit),
      options(std::move(options)),
      clock(this->options.now ? this->options.now : SystemClock()),
      helpPath(cfg.NetworkHelpPath(this->paths)),
      serverProblem(this->options.serverProblem ? this->options.serverProblem : defaultServerProblem(cfg, this->paths)),
      mayChangeSystemDNS(this->options.mayChangeSystemDNS ? this->options.mayChangeSystemDNS
                                                          : [os = cfg.os] { return MayChangeSystemDNS(os); }),
      sharedCfg(std::make_shared<const brand::Config>(cfg)),
      probes(probesFor(cfg, this->platform, this->options)),
      // The binary as loaded, not expanded: the runner checks it itself.
      dnsRunner(this->paths.dns_binary, cfg.os),
      statusItem(cfg, toolkit.menu(), this->options.executable) {}

Controller::~Controller() {
  // Tasks use every member; they go before anything else does.
  tasks.Close();
}

void Controller::onReady() {
  checkForUpdatesAsync();
  {
    common::MutexLock lock(mu);
    if (exiting) return;
    user = state::LoadUser(paths.state_file);
    capStoredPauseLocked(now());
    portalEscape = network::Escape::NewEscape(paths.state_file, platform.dhcp);
    if (cfg.dns_cache.enabled) {
      dnsCache = std::make_shared<dnscache::Manager>(cfg, paths, options.cache);
      // Under mu, so that an onExit racing with this start either comes
      // after it (and stops the manager) or keeps it from starting.
      dnsCache->Start();
    }
  }
  // The first decision is drawn before the menu exists, so the menu's
  // status line starts from it. The first system DNS step comes last: each
  // change runs the privileged helper, which may wait on the network for
  // seconds (sudo looks the host's name up), and the menu, its status and
  // the watch do not wait for that.
  if (!decide()) return;
  presentStatus();
  buildMenu();
  // The menu's entries follow the decision at once, not at the next
  // refresh: that one may be half a minute away.
  presentStatus();
  startRefreshTimer();
  startHealthWatch();
  startNetworkMonitor();
  syncInOrder();
}

// A pause stored until far ahead (an edited file, a clock set back) would
// keep the agent off for years; it is cut to the longest the menu offers.
void Controller::capStoredPauseLocked(Time t) {
  Time& until = user.TempDisable.Until;
  const Time longest = t.Add(kLongestPause);
  if (until.IsZero() || until <= longest) return;
  // Kept in the local zone, as a pause started from the menu is.
  until = longest.WithOffset(until.Offset());
  saveUserLocked();
}

void Controller::onExit() {
  {
    common::MutexLock lock(mu);
    exiting = true;
  }
  // Under mu, exiting keeps every click, tick, heartbeat and watch beat
  // from starting the server again, so the tasks are only asked to end:
  // one may be waiting on the network, and quitting does not wait for it.
  // The destructor joins them.
  tasks.Stop();
  dnsRunner.Stop();
  if (dnscache::Manager* cache = Cache()) cache->Stop();
}

state::UserState Controller::User() const {
  common::MutexLock lock(mu);
  return user;
}

state::Runtime Controller::RuntimeState() const {
  common::MutexLock lock(mu);
  return runtime.value_or(state::Runtime{});
}

network::Status Controller::Network() const {
  common::MutexLock lock(mu);
  return networkWatch.status();
}

std::optional<Error> Controller::DNSStartErr() const {
  common::MutexLock lock(mu);
  return dnsStartErr;
}

std::optional<Error> Controller::DravikfileErr() const {
  common::MutexLock lock(mu);
  return dravikfileErr;
}

bool Controller::NetworkFlash() const {
  common::MutexLock lock(mu);
  return networkWatch.flashing();
}

StatusView Controller::StatusShown() const {
  common::MutexLock lock(mu);
  return shown;
}

dnscache::Manager* Controller::Cache() {
  common::MutexLock lock(mu);
  return dnsCache.get();
}

}  // namespace vntl::tray
