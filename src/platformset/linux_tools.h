#ifndef VNTL_PLATFORMSET_LINUX_TOOLS_H_
#define VNTL_PLATFORMSET_LINUX_TOOLS_H_

#include <string>
#include <vector>

#include "layout/layout.h"
#include "platform/process.h"
#include "platformset/darwin_tools.h"

namespace vntl::platformset {

// LinuxTools is everything fixed that the Linux desktop pieces run or look
// at: the desktop's programs, found by name on `searchPath`, the elevation
// tool, the folders an uninstall helper is trusted in, and the runner and
// starter. A value, immutable once built; copies may be used from any
// thread.
struct LinuxTools {
  // A PATH-style list of folders the desktop programs are looked up in.
  std::string searchPath;
  std::string fileOpen = "xdg-open";
  // The desktop's network settings, in the order tried; the first whose
  // program is found is started.
  std::vector<std::vector<std::string>> wifiSettings = {
      {"nm-connection-editor"},
      {"gnome-control-center", "wifi"},
      {"systemsettings", "kcm_networkmanagement"},
      {"cinnamon-settings", "network"},
  };
  // Dialog programs, in the order tried: "zenity", "kdialog".
  std::vector<std::string> dialogTools = {"zenity", "kdialog"};
  // Shows a desktop notification where there is no dialog program.
  std::string notifyTool = "notify-send";
  // Runs a program as root after the system has asked for credentials.
  std::string elevate = "/usr/bin/pkexec";
  // Where the product's root-side programs are installed: the package's
  // folder, then a local install's.
  std::vector<std::string> installedExecutables = layout::LinuxProgramFolders();
  platform::CommandRunner runner;
  Starter start;

  // The running system: PATH from the environment, the real runner with
  // kToolTimeLimit for every run that sets no limit of its own, and
  // platform::StartDetached.
  static LinuxTools Default();
};

// findTool returns `name` when it holds a "/" and names an executable file,
// else the first searchPath folder holding an executable file of that
// name; "" when there is none. Empty folders in the list are skipped (they
// would mean the working folder).
std::string findTool(const std::string& searchPath, const std::string& name);

}  // namespace vntl::platformset

#endif  // VNTL_PLATFORMSET_LINUX_TOOLS_H_
