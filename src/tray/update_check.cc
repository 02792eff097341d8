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
    // The store may take its time, or never answer: quitting abandons it.
    std::optional<Result<version::UpdateInfo>> answer = common::CallAbandonable<Result<version::UpdateInfo>>(
        stop, [config = sharedCfg, update = options.update] {
          return version::CheckForUpdate(*config, version::Agent(), update);
        });
    if (answer && *answer && (*answer)->available) noteUpdate(**answer);
  });
}

void Controller::noteUpdate(const version::UpdateInfo& info) {
  const std::string message = version::UpdateMessage(info, version::Agent());
  fmt::print(stderr, "{}\n", message);
  toolkit::Item* about;
  {
    common::MutexLock lock(mu);
    updateNotice = message;
    about = items.mAbout;
  }
  // Before the menu exists buildMenu applies the notice.
  if (about) about->SetTitle("About — update available");
}

}  // namespace vntl::tray
