#ifndef VNTL_PLATFORM_DARWIN_TOOLS_H_
#define VNTL_PLATFORM_DARWIN_TOOLS_H_

#include <string>
#include <vector>

#include "platform/process.h"

namespace vntl::platform {

// DarwinTools is everything fixed that the product runs or looks at on
// macOS: the network tools the system DNS code and the privileged helper
// run, and the openers, launchd's control tool, the AppleScript runner,
// codesign, the installation folders the uninstall helper is searched in
// and the Wi-Fi settings targets of the macOS set; with the runner and the
// starter every one of them goes through. Tests point the fields at the
// simulated Mac. A value, immutable once built; copies may be used from
// any thread.
struct DarwinTools {
  // The system DNS: the network configuration tool and the tools without
  // an obfuscated constant, bare names looked up in the search path.
  std::string networkConfig;
  std::string ipconfig = "ipconfig";
  std::string ifconfig = "ifconfig";
  std::string route = "route";
  std::string defaults = "defaults";
  std::string sudo = "sudo";
  std::string privilegedHelper;  // installed path of vntl-privileged-helper
  std::string cacheFlush;        // the cache-flush tool
  std::string signal;            // and the signal-sending tool of the flush
  // The desktop.
  std::string fileOpen;       // opens a file URL with its default application
  std::string open = "open";  // the plain "open" for the Wi-Fi settings
  std::string launchControl;  // launchd's control tool
  std::string appleScript;    // the AppleScript runner
  std::string codesign = "codesign";
  std::string installedExecutables;  // the installed-executables folder
  std::string installedAppBundle;    // the installed app bundle
  // The Wi-Fi settings, in the order they are tried: the System Settings
  // deep link, the older preference-pane deep link, the Network pane.
  std::vector<std::string> wifiSettings;
  CommandRunner runner;
  Starter start;

  // The installed system: the paths of the obfuscated constants, the real
  // runner and StartDetached.
  static const DarwinTools& Default();

  // The same with every fixed path below `root`: root + "/usr/sbin/...",
  // bare tool names as root + their macOS path, the installation folders,
  // the privileged helper and the Network pane likewise. The deep links
  // stay as they are. For builds of the agent and the helper that run
  // against a simulated Mac placed around them.
  static DarwinTools RootedAt(const std::string& root);
};

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_DARWIN_TOOLS_H_
