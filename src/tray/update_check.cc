// The update check of the running agent: once per start, in a task of its
// own, silent on every failure.
#include <cstdio>

#include <fmt/format.h>

#include "tray/controller.h"
#include "version/version.h"

namespace vntl::tray {

void Controller::checkForUpdatesAsync() {
  if (!options.checkForUpdates) return;
  tasks.Go([this](std::stop_token) {
    const std::string& current = version::Agent();
    Result<version::UpdateInfo> info = version::CheckForUpdate(cfg, current, options.update);
    if (!info || !info->available) return;
    fmt::print(stderr, "{}\n", version::UpdateMessage(*info, current));
    toolkit::Item* about;
    {
      common::MutexLock lock(mu);
      about = items.mAbout;
    }
    if (about) about->SetTitle("About — update available");
  });
}

}  // namespace vntl::tray
