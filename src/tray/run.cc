#include "tray/run.h"

#include <cstdlib>

#include <fmt/format.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "common/path.h"
#include "layout/layout.h"
#include "safe/atomic_write.h"
#include "control/listen.h"
#include "control/server.h"
#include "tray/support.h"

namespace vntl::tray {

brand::PathSet ExpandedPaths(const brand::Config& cfg) {
  brand::PathSet paths = cfg.PathsForPlatform();
  paths.vntl_configfile_path = paths.Expand(paths.vntl_configfile_path);
  paths.state_file = paths.Expand(paths.state_file);
  return paths;
}

namespace {

// Temporaries left by an agent that died mid-write, in every folder the
// agent writes atomically.
void sweepTemporaries(const brand::Config& cfg, const brand::PathSet& paths) {
  std::vector<std::string> dirs = {layout::SupportRoot(cfg.os), common::Dir(paths.vntl_configfile_path)};
  if (!paths.state_file.empty()) {
    dirs.push_back(common::Dir(paths.state_file));
    dirs.push_back(common::Dir(cfg.DNSCachePath(paths.state_file)));
  }
  safe::SweepStaleTemporaries(dirs, Time::Now());
}

// Quitting is done once onExit has stopped the server and saved the cache:
// the process ends there, as a status-bar application does, without
// joining work that may still wait on the network (a heartbeat's lookup, a
// renewal's connect) and without running exit handlers while it does.
[[noreturn]] void endProcess() {
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // Leaks are still looked for, as a normal exit would.
  __lsan_do_leak_check();
#endif
  std::_Exit(0);
}

}  // namespace

Result<void> Run(const brand::Config& cfg, toolkit::Toolkit& toolkit, const platformset::PlatformSet& platform,
                 FILE* err, Options options, const brand::BundleRoot& bundle) {
  if (!cfg.TrayEnabledOnPlatform()) return Fail("tray not enabled on this platform");
  const brand::PathSet paths = ExpandedPaths(cfg);
  sweepTemporaries(cfg, paths);
  (void)bootstrapSupport(cfg, paths, bundle);
  // The lock and the control socket live in the runtime folder: one that
  // another account owns or may enter could take both from this user.
  if (!platform.runtimeDir.empty()) {
    if (auto own = control::EnsurePrivateFolder(platform.runtimeDir); !own) {
      return Fail(Error::Wrap("runtime folder", own.error()));
    }
  }
  Result<InstanceLock> lock = acquireInstanceLock(platform.runtimeDir);
  // Another agent of this user runs (or the lock cannot be had): end
  // quietly, showing nothing.
  if (!lock) return {};
  if (platform.loginItem) (void)platform.loginItem->Ensure();

  // Started only once the lock is ours: a second agent must not take the
  // first one's socket for a stale one.
  Result<std::unique_ptr<control::ControlServer>> control =
      control::ControlServer::Start(toolkit.menu(), platform.runtimeDir);
  if (!control) fmt::print(err, "control channel: {}\n", control.error());

  Controller controller(cfg, paths, platform, toolkit, std::move(options));
  return toolkit.Run([&controller] { controller.onReady(); },
                     [&controller, &control] {
                       // A second termination signal while shutting down
                       // changes nothing: it stays blocked and pending
                       // (toolkit/termination_signals.h), so the server is
                       // still stopped and the cache still saved.
                       controller.onExit();
                       if (control) control->reset();
                       endProcess();
                     });
}

}  // namespace vntl::tray
