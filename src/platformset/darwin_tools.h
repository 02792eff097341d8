#ifndef VNTL_PLATFORMSET_DARWIN_TOOLS_H_
#define VNTL_PLATFORMSET_DARWIN_TOOLS_H_

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "network/tools.h"
#include "platform/process.h"

namespace vntl::platformset {

// Starts a program and leaves it alone: never waited for, reaped in the
// background. Fails only when the program cannot be started.
using Starter = std::function<Result<void>(const std::vector<std::string>& argv)>;

// How long a system tool may run before it is killed, so that a hung tool
// never blocks the agent for good. The tools run here answer in well under
// a second; launchd and a deep signature check are the slowest.
inline constexpr Duration kToolTimeLimit = std::chrono::seconds(30);
// Dialogs and the administrator prompt wait for a person.
inline constexpr Duration kUserTimeLimit = std::chrono::minutes(10);

// DarwinTools is everything fixed that the macOS set runs or looks at: the
// network tools of the system DNS code, the openers, launchd's control
// tool, the AppleScript runner, codesign, the installation folders the
// uninstall helper is searched in, and the Wi-Fi settings targets. A value,
// immutable once built; copies may be used from any thread.
struct DarwinTools {
  // Its runner is also the runner of every tool below.
  network::Tools network;
  std::string fileOpen;             // opens a file URL with its default application
  std::string open = "open";        // the plain "open" for the Wi-Fi settings
  std::string launchControl;        // launchd's control tool
  std::string appleScript;          // the AppleScript runner
  std::string codesign = "codesign";
  std::string installedExecutables;  // the installed-executables folder
  std::string installedAppBundle;    // the installed app bundle
  // The Wi-Fi settings, in the order they are tried: the System Settings
  // deep link, the older preference-pane deep link, the Network pane.
  std::vector<std::string> wifiSettings;
  Starter start;

  // The installed system: the paths of the obfuscated constants, the real
  // runner with kToolTimeLimit for every run that sets no limit of its own,
  // and platform::StartDetached.
  static DarwinTools Default();

  // The same with every fixed path below `root`: root + "/usr/sbin/...",
  // bare tool names as root + their macOS path, the installation folders,
  // the privileged helper and the Network pane likewise. The deep links
  // stay as they are. For builds of the agent that run against a simulated
  // Mac placed around them.
  static DarwinTools RootedAt(const std::string& root);
};

// A runner that gives every run setting no time limit of its own `limit`.
platform::CommandRunner withTimeLimit(platform::CommandRunner runner, Duration limit);

// Runs argv through the tools' runner with standard output and error
// captured together and the given time limit.
platform::RunResult runCombined(const DarwinTools& tools, const std::vector<std::string>& argv,
                                Duration limit = kToolTimeLimit);

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_DARWIN_TOOLS_H_
