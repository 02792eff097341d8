// The update check of the running agent: once per start, in a task of its
// own, silent on every failure.
#include <cstdio>

#include <fmt/format.h>

#include "common/abandonable.h"
#include "tray/controller.h"
#include "version/version.h"

namespace vntl::tray {

void Controller::checkForUpdatesAsync() {
  if (!options.checkForUpdates) return;
  tasks.Go([this](std::stop_token stop) {
    const std::string current = version::Agent();
    // The store may take its time, or never answer: quitting abandons it.
    std::optional<Result<version::UpdateInfo>> answer = common::CallAbandonable<Result<version::UpdateInfo>>(
        stop, [config = sharedCfg, current, update = options.update] {
          return version::CheckForUpdate(*config, current, update);
        });
    if (!answer) return;
    const Result<version::UpdateInfo>& info = *answer;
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
