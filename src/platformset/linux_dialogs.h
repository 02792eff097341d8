#ifndef VNTL_PLATFORMSET_LINUX_DIALOGS_H_
#define VNTL_PLATFORMSET_LINUX_DIALOGS_H_

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux_tools.h"
#include "platformset/platform_set.h"

namespace vntl::platformset {

// The Linux dialogs: alerts and the uninstall confirmation through the
// desktop's dialog program (zenity, else kdialog) when one is installed,
// the search for the installed uninstall helper, and running it as root
// through pkexec, which asks for credentials. Nothing the user asked for
// ends silently where the desktop lacks a program: without a dialog
// program an alert becomes a desktop notification (notify-send), and the
// confirmation answers "no" with a notification saying what to install;
// without notify-send either, the text goes to standard error. Without
// pkexec the helper is not run and the failure says to install it. Holds
// only constant values; any thread may call it, and every call blocks its
// caller: dialogs and the credentials prompt for up to kDialogTimeout.
class LinuxDialogs final : public Dialogs {
 public:
  // `errors` receives what could be shown neither in a dialog nor in a
  // notification.
  explicit LinuxDialogs(platform::LinuxTools tools, FILE* errors = stderr)
      : tools_(std::move(tools)), errors_(errors) {}

  void Alert(std::string_view title, std::string_view message) override;
  // The alert's dialog started and left alone (reaped in the background);
  // a notification, or standard error, without a dialog program.
  void Inform(std::string_view title, std::string_view message) override;
  // An empty display name reads "Vantrel".
  bool ConfirmUninstall(std::string_view displayName) override;
  // The first of <folder>/vntl-uninstall-helper for the installed
  // executables' folders that exists, is not a folder and lies, after all
  // links, under one of those folders.
  std::optional<std::string> LocateUninstallHelper() override;
  // Runs "pkexec <helper>" and waits; output captured together. Without
  // pkexec: a failed result whose error says to install it.
  platform::RunResult RunUninstallHelper(const std::string& helper) override;

 private:
  // The dialog program's argv for an alert or the confirmation; empty
  // when no dialog program is installed.
  std::vector<std::string> dialogArgv(bool confirm, std::string_view title, std::string_view message) const;
  // Shows a desktop notification; false when notify-send is missing or
  // fails.
  bool notify(std::string_view title, std::string_view message) const;
  // A notification, or one line on `errors` when none can be shown.
  void tell(std::string_view title, std::string_view message) const;

  const platform::LinuxTools tools_;
  FILE* const errors_;
};

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_LINUX_DIALOGS_H_
