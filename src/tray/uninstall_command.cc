// The uninstall entry: confirm, find a trustworthy helper, run it with
// administrator rights, and quit when the product is gone; and the About
// entry, the other one that shows a dialog.
#include "common/strings.h"
#include "tray/controller.h"
#include "tray/uninstall_command.h"
#include "version/version.h"

namespace vntl::tray {

std::string uninstallFailureMessage(const platform::RunResult& run) {
  std::string msg(common::TrimSpace(run.out));
  if (msg.empty() && !run.ok()) msg = run.status.error().message();
  msg = std::string(common::TrimSpace(msg));
  if (msg.size() > kMaxUninstallMessage) msg = msg.substr(0, kMaxUninstallMessage) + "…";
  return msg;
}

Result<bool> uninstallProduct(platformset::Dialogs& dialogs, std::string_view displayName) {
  if (!dialogs.ConfirmUninstall(displayName)) return false;
  std::optional<std::string> helper = dialogs.LocateUninstallHelper();
  if (!helper) return Fail("uninstall helper not found");
  platform::RunResult run = dialogs.RunUninstallHelper(*helper);
  if (run.ok()) return true;
  return Fail(uninstallFailureMessage(run));
}

void Controller::showAbout() {
  if (!platform.dialogs) return;
  const std::string& name = cfg.product.display_name.empty() ? "Vantrel" : cfg.product.display_name;
  std::string text = cfg.presentation.about_text.empty() ? name : cfg.presentation.about_text;
  text += "\n\nVersion " + version::Agent();
  {
    common::MutexLock lock(mu);
    if (!updateNotice.empty()) text += "\n" + updateNotice;
  }
  // Not waited for: an About left open must not hold up a quit.
  platform.dialogs->Inform("About " + name, text);
}

void Controller::runUninstall() {
  if (!platform.dialogs) return;
  const std::string& name = cfg.product.display_name.empty() ? "Vantrel" : cfg.product.display_name;
  Result<bool> removed = uninstallProduct(*platform.dialogs, name);
  if (!removed) {
    platform.dialogs->Alert("Uninstall failed", removed.error().message());
    return;
  }
  if (*removed) tk.Quit();
}

}  // namespace vntl::tray
