#ifndef VNTL_PLATFORM_LINUX_TOOLS_H_
#define VNTL_PLATFORM_LINUX_TOOLS_H_

#include <string>
#include <vector>

#include "platform/process.h"

namespace vntl::platform {

// LinuxTools is everything fixed that the product runs or looks at on
// Linux: the programs and files of the system DNS backends, the monitor
// and the privileged helper, and the desktop's programs, the elevation tool
// and the folders an uninstall helper is trusted in; with the runner and
// the starter every one of them goes through. The defaults are the
// installed system's; tests point the fields at the simulated Linux, at
// temporary files or at fake desktop programs. A value, immutable once
// built; copies may be used from any thread.
struct LinuxTools {
  // The system DNS. Absolute tool paths, because the helper runs under
  // sudo's reset search path.
  std::string nmcli = "/usr/bin/nmcli";
  std::string resolvectl = "/usr/bin/resolvectl";
  std::string ip = "/sbin/ip";  // iproute2 installs it there, merged /usr or not
  std::string nscd = "/usr/sbin/nscd";
  std::string sudo = "/usr/bin/sudo";
  std::string privilegedHelper;  // installed path of vntl-privileged-helper
  // The file resolvers read when neither NetworkManager nor
  // systemd-resolved runs, and the root-owned copy of what it held before
  // the first change, which restoring puts back byte for byte.
  std::string resolvConf = "/etc/resolv.conf";
  std::string savedResolvConf = "/var/lib/vantrel/resolv.conf.dhcp";
  // systemd-resolved's socket exists while it runs; systemd-networkd keeps
  // each link's DHCP lease in this folder, named by interface index.
  std::string resolvedSocket = "/run/systemd/resolve/io.systemd.Resolve";
  std::string networkdLeases = "/run/systemd/netif/leases";
  // The kernel's routing tables of this network namespace.
  std::string procRoute = "/proc/net/route";
  std::string procIPv6Route = "/proc/net/ipv6_route";

  // The desktop. Its programs are found by name on `searchPath`, a
  // PATH-style list of folders (Find).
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
  // folder, then a local install's (Default() fills it in, from the
  // obfuscated install prefix, which the helpers carry encoded only).
  std::vector<std::string> installedExecutables;

  CommandRunner runner;
  Starter start;

  // The installed system's tools and files, PATH from the environment, the
  // real runner and StartDetached. Built at the first call.
  static const LinuxTools& Default();

  // Find returns `name` when it holds a "/" and names an executable file,
  // else what LookPath finds for it on searchPath; "" when there is none,
  // or when the first hit lies in a relative folder.
  std::string Find(const std::string& name) const;
};

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_LINUX_TOOLS_H_
