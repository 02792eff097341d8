#ifndef VNTL_PLATFORMSET_DARWIN_TOOLS_H_
#define VNTL_PLATFORMSET_DARWIN_TOOLS_H_

#include <string>
#include <vector>

#include "network/tools.h"
#include "platform/process.h"

namespace vntl::platformset {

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
  platform::Starter start;

  // The installed system: the paths of the obfuscated constants, the real
  // runner and platform::StartDetached.
  static DarwinTools Default();

  // The same with every fixed path below `root`: root + "/usr/sbin/...",
  // bare tool names as root + their macOS path, the installation folders,
  // the privileged helper and the Network pane likewise. The deep links
  // stay as they are. For builds of the agent that run against a simulated
  // Mac placed around them.
  static DarwinTools RootedAt(const std::string& root);
};

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_DARWIN_TOOLS_H_
