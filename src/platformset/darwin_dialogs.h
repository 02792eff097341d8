#ifndef VNTL_PLATFORMSET_DARWIN_DIALOGS_H_
#define VNTL_PLATFORMSET_DARWIN_DIALOGS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brand/bundle.h"
#include "platform/darwin_tools.h"
#include "platformset/platform_set.h"

namespace vntl::platformset {

// The macOS dialogs: alerts and the uninstall confirmation as AppleScript
// run by the system's runner, the search for a trustworthy uninstall
// helper, and running it with administrator rights. Every text placed
// into a script is an AppleScript string literal. Holds only constant
// values; any thread may call it, and every call blocks its caller: the
// dialogs and the administrator prompt for up to kDialogTimeout, the
// signature checks for up to kDesktopToolTimeout each.
class DarwinDialogs final : public Dialogs {
 public:
  // `bundle` is the app bundle the agent runs from (found = false outside one).
  DarwinDialogs(platform::DarwinTools tools, brand::BundleRoot bundle)
      : tools_(std::move(tools)), bundle_(std::move(bundle)) {}

  void Alert(std::string_view title, std::string_view message) override;
  // An empty display name reads "Vantrel".
  bool ConfirmUninstall(std::string_view displayName) override;
  // The first candidate (uninstallHelperCandidates) that exists, is not a
  // folder, lies after all links under the installed-executables folder or
  // the installed app bundle, and passes codesign.
  std::optional<std::string> LocateUninstallHelper() override;
  // Runs `helper` through "do shell script ... with administrator
  // privileges", the path quoted for the shell so that it is one word.
  platform::RunResult RunUninstallHelper(const std::string& helper) override;

 private:
  const platform::DarwinTools tools_;
  const brand::BundleRoot bundle_;
};

// "display alert T message M as informational".
std::string alertScript(std::string_view title, std::string_view message);

// The warning alert with the buttons "Cancel" and "Uninstall".
std::string confirmUninstallScript(std::string_view displayName);

// Where the uninstall helper may be, in the order searched: the
// installed-executables folder, the running app bundle's Contents/MacOS
// (only inside one), the installed app bundle's Contents/MacOS.
std::vector<std::string> uninstallHelperCandidates(const platform::DarwinTools& tools, const brand::BundleRoot& bundle);

// The text in single quotes for the POSIX shell; a single quote inside
// becomes '\''.
std::string shellQuote(std::string_view text);

// do shell script "<shellQuote(helper)>" with administrator privileges
std::string administratorStatement(std::string_view helper);

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_DARWIN_DIALOGS_H_
