/*
 * Builds AppleScript texts for the alert, the uninstall confirmation and the administrator run,
 * and runs each through the tool table's runner with kDialogTimeout. Caller-supplied text always
 * passes through safe::AppleScriptString before it enters a script. The helper path is
 * shell-quoted first as well, because do shell script hands its text to a shell.
 * LocateUninstallHelper walks uninstallHelperCandidates in order and returns the first candidate
 * that passes every check.
 */
#include "platformset/darwin_dialogs.h"

#include <fmt/format.h>

#include "common/file.h"
#include "common/path.h"
#include "common/strings.h"
#include "layout/layout.h"
#include "obf/obf.h"
#include "platform/run_tool.h"
#include "safe/applescript.h"
#include "safe/executable.h"

namespace vntl::platformset {

namespace {

constexpr std::string_view kDefaultDisplayName = "Vantrel";
constexpr std::string_view kUninstallMessage =
    "This removes the app, DNS service, login item, and privileged helper. Your settings in Application "
    "Support are kept unless you delete them manually.";

// codesign through the tool table: its path, and a time limit, which the
// signature check itself does not set.
platform::CommandRunner CodesignRunner(const platform::DarwinTools& tools) {
  // The lambda captures `tools` by reference, so the runner must not outlive that table. It
  // replaces argv[0] with the configured codesign path and adds kDesktopToolTimeout to whatever
  // options the check passes in.
  return [&tools](const std::vector<std::string>& argv, const platform::RunOptions& options) {
    std::vector<std::string> located = argv;
    located[0] = tools.codesign;
    return tools.runner(located, options.WithTimeout(kDesktopToolTimeout));
  };
}

}  // namespace

std::string alertScript(std::string_view title, std::string_view message) {
  return "display alert " + safe::AppleScriptString(title) + " message " + safe::AppleScriptString(message) +
         " as informational";
}

std::string confirmUninstallScript(std::string_view displayName) {
  // An empty name falls back to the default, so the title never reads just "Uninstall ".
  if (displayName.empty()) displayName = kDefaultDisplayName;
  // The doubled braces are fmt's escape for literal braces and produce the AppleScript list of two
  // buttons. Cancel is the default button, so pressing Return does not uninstall.
  return fmt::format(R"(display alert {} message {} as warning buttons {{"Cancel", "Uninstall"}} default button "Cancel")",
                     safe::AppleScriptString("Uninstall " + std::string(displayName)),
                     safe::AppleScriptString(kUninstallMessage));
}

std::vector<std::string> uninstallHelperCandidates(const platform::DarwinTools& tools,
                                                   const brand::BundleRoot& bundle) {
  std::string name = obf::D(obf::kUninstallHelperName);
  std::vector<std::string> candidates = {common::Join({tools.installedExecutables, name})};
  // The running bundle is tried only when the agent runs from one, and always between the
  // installed folder and the installed bundle.
  if (bundle.found) candidates.push_back(common::Join({layout::BundleExecutables(bundle.path), name}));
  candidates.push_back(common::Join({layout::BundleExecutables(tools.installedAppBundle), name}));
  return candidates;
}

std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  // Each single quote closes the quoted run, adds an escaped quote and reopens the run, so it's
  // becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string administratorStatement(std::string_view helper) {
  return "do shell script " + safe::AppleScriptString(shellQuote(helper)) + " with administrator privileges";
}

void DarwinDialogs::Alert(std::string_view title, std::string_view message) {
  (void)platform::RunSilent(tools_.runner, {tools_.appleScript, "-e", alertScript(title, message)}, kDialogTimeout);
}

bool DarwinDialogs::ConfirmUninstall(std::string_view displayName) {
  platform::RunResult r = platform::RunOutput(
      tools_.runner, {tools_.appleScript, "-e", confirmUninstallScript(displayName), "-e", "button returned of result"},
      kDialogTimeout);
  // The trimmed output must equal "Uninstall" exactly. A failed run, Cancel or an empty reply all
  // give false.
  return r.ok() && common::TrimSpace(r.out) == "Uninstall";
}

std::optional<std::string> DarwinDialogs::LocateUninstallHelper() {
  const std::vector<std::string> roots = {tools_.installedExecutables, tools_.installedAppBundle};
  for (const std::string& candidate : uninstallHelperCandidates(tools_, bundle_)) {
    if (!common::Exists(candidate)) continue;
    // The root check runs first, so codesign never runs for a candidate outside the installed
    // locations. A candidate that fails either check is skipped, and the search moves on.
    if (safe::ValidateExecutable(candidate, roots) && safe::VerifyCodesign(candidate, CodesignRunner(tools_))) {
      return candidate;
    }
  }
  return std::nullopt;
}

platform::RunResult DarwinDialogs::RunUninstallHelper(const std::string& helper) {
  return platform::RunCombinedOutput(tools_.runner, {tools_.appleScript, "-e", administratorStatement(helper)},
                                     kDialogTimeout);
}

}  // namespace vntl::platformset
