#include "platformset/darwin_tools.h"

#include "obf/obf.h"

namespace vntl::platformset {

namespace {

// The System Settings page of Wi-Fi (macOS 13 and later), then the same
// page through the Network preference pane of older systems.
constexpr char kWiFiSettingsLink[] = "x-apple.systempreferences:com.apple.wifi-settings-extension";
constexpr char kWiFiPreferencePaneLink[] = "x-apple.systempreferences:com.apple.preference.network?Wi-Fi";
constexpr char kNetworkPreferencePane[] = "/System/Library/PreferencePanes/Network.prefPane";

// Where a Mac keeps the tools that the installed system runs by bare name.
void RootBareTools(DarwinTools& t, const std::string& root) {
  network::Tools& n = t.network;
  n.ipconfig = root + "/usr/sbin/ipconfig";
  n.ifconfig = root + "/sbin/ifconfig";
  n.route = root + "/sbin/route";
  n.defaults = root + "/usr/bin/defaults";
  n.sudo = root + "/usr/bin/sudo";
  t.open = root + "/usr/bin/open";
  t.codesign = root + "/usr/bin/codesign";
}

}  // namespace

DarwinTools DarwinTools::Default() {
  DarwinTools t;
  t.network = network::Tools::Default();
  t.fileOpen = obf::D(obf::kFileOpenTool);
  t.launchControl = obf::D(obf::kLaunchControlTool);
  t.appleScript = obf::D(obf::kAppleScriptRunner);
  t.installedExecutables = obf::D(obf::kInstalledExecutablesDir);
  t.installedAppBundle = obf::D(obf::kInstalledAppBundle);
  t.wifiSettings = {kWiFiSettingsLink, kWiFiPreferencePaneLink, kNetworkPreferencePane};
  t.start = platform::StartDetached;
  return t;
}

DarwinTools DarwinTools::RootedAt(const std::string& root) {
  DarwinTools t = Default();
  network::Tools& n = t.network;
  for (std::string* path : {&n.networkConfig, &n.privilegedHelper, &n.cacheFlush, &n.signal, &t.fileOpen,
                            &t.launchControl, &t.appleScript, &t.installedExecutables, &t.installedAppBundle,
                            &t.wifiSettings[2]}) {
    *path = root + *path;
  }
  RootBareTools(t, root);
  return t;
}

}  // namespace vntl::platformset
