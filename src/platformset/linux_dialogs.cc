/*
 * Shows the Linux desktop's alerts, information and uninstall confirmation through the first
 * dialog program found, and finds and runs the uninstall helper with elevation. dialogArgv builds
 * the command line for whichever dialog program is found, and Alert, Inform and ConfirmUninstall
 * run it. When no dialog program is found they fall back to tell, which tries a notification and
 * then prints to the error stream. The tool table, with its runner and starter, and the error
 * stream are the only state these methods read.
 */
#include "platformset/linux_dialogs.h"

#include <fmt/format.h>

#include "common/file.h"
#include "common/path.h"
#include "obf/obf.h"
#include "platform/run_tool.h"
#include "safe/executable.h"

namespace vntl::platformset {

namespace {

// Used in the title when ConfirmUninstall is given an empty name.
constexpr std::string_view kDefaultDisplayName = "Vantrel";
constexpr std::string_view kUninstallMessage =
    "This points the system DNS back at the network's own servers and removes the login item and the "
    "agent's state. The package itself is removed with the package manager.";
constexpr std::string_view kNoDialogProgram =
    "Uninstalling needs a dialog program to ask you first: install zenity (sudo apt install zenity) or kdialog, "
    "then choose Uninstall again.";
constexpr std::string_view kNoPkexec =
    "uninstalling needs pkexec to ask for the administrator password: install it (sudo apt install pkexec) and "
    "try again";

}  // namespace

// Returns false when the notify tool is not found or its run fails, so that tell can fall back to
// printing.
bool LinuxDialogs::notify(std::string_view title, std::string_view message) const {
  std::string tool = tools_.Find(tools_.notifyTool);
  if (tool.empty()) return false;
  // "--" ends the options, so a title that begins with a dash stays text.
  std::vector<std::string> argv = {tool, "--app-name=Vantrel", "--icon=vantrel", "--", std::string(title),
                                   std::string(message)};
  return platform::RunSilent(tools_.runner, argv, kDesktopToolTimeout).has_value();
}

void LinuxDialogs::tell(std::string_view title, std::string_view message) const {
  // Printed as "title: message" with a newline, for example "Uninstall failed: exit status 3".
  if (!notify(title, message)) fmt::print(errors_, "{}: {}\n", title, message);
}

std::vector<std::string> LinuxDialogs::dialogArgv(bool confirm, std::string_view title,
                                                  std::string_view message) const {
  // The order of dialogTools decides which program wins, and the first one found is used.
  for (const std::string& name : tools_.dialogTools) {
    std::string tool = tools_.Find(name);
    if (tool.empty()) continue;
    const std::string t(title), m(message);
    // Texts travel as "--opt=value" or after their option, never where
    // they could be read as options; zenity is told not to read markup.
    if (common::Base(tool) == "kdialog") {
      if (confirm) return {tool, "--title", t, "--continue-label", "Uninstall", "--warningcontinuecancel", m};
      return {tool, "--title", t, "--msgbox", m};
    }
    if (confirm) {
      return {tool, "--question", "--no-markup", "--title=" + t, "--text=" + m, "--ok-label=Uninstall",
              "--cancel-label=Cancel"};
    }
    return {tool, "--info", "--no-markup", "--title=" + t, "--text=" + m};
  }
  // An empty result means no dialog program was found, and every caller falls back on it.
  return {};
}

void LinuxDialogs::Alert(std::string_view title, std::string_view message) {
  std::vector<std::string> argv = dialogArgv(false, title, message);
  // Alert waits for the dialog up to kDialogTimeout, and the outcome of the run is ignored.
  if (argv.empty()) return tell(title, message);
  (void)platform::RunSilent(tools_.runner, argv, kDialogTimeout);
}

void LinuxDialogs::Inform(std::string_view title, std::string_view message) {
  std::vector<std::string> argv = dialogArgv(false, title, message);
  // Inform starts the dialog without waiting, and it also falls back to tell when the start fails.
  if (argv.empty() || !tools_.start(argv)) tell(title, message);
}

bool LinuxDialogs::ConfirmUninstall(std::string_view displayName) {
  if (displayName.empty()) displayName = kDefaultDisplayName;
  std::vector<std::string> argv = dialogArgv(true, "Uninstall " + std::string(displayName), kUninstallMessage);
  if (argv.empty()) {
    tell("Uninstall " + std::string(displayName), kNoDialogProgram);
    return false;
  }
  // Any failed run, such as the non-zero exit of Cancel, counts as not confirmed.
  return platform::RunSilent(tools_.runner, argv, kDialogTimeout).has_value();
}

std::optional<std::string> LinuxDialogs::LocateUninstallHelper() {
  const std::string name = obf::D(obf::kUninstallHelperName);
  for (const std::string& dir : tools_.installedExecutables) {
    std::string candidate = common::Join({dir, name});
    // A missing candidate is skipped; one that exists must also pass the executable check against
    // the same install folders, which refuses a directory or a link that leads out of them.
    if (!common::Exists(candidate)) continue;
    if (safe::ValidateExecutable(candidate, tools_.installedExecutables)) return candidate;
  }
  return std::nullopt;
}

platform::RunResult LinuxDialogs::RunUninstallHelper(const std::string& helper) {
  // The elevation tool must be findable first, so that a missing one gives an install hint instead
  // of a bare run error.
  if (tools_.Find(tools_.elevate).empty()) {
    platform::RunResult missing;
    missing.status = Fail(std::string(kNoPkexec));
    return missing;
  }
  // Output and error are combined, so the caller can show everything the helper printed.
  return platform::RunCombinedOutput(tools_.runner, {tools_.elevate, helper}, kDialogTimeout);
}

}  // namespace vntl::platformset
