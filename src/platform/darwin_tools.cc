#include "platform/darwin_tools.h"

#include "obf/obf.h"

namespace vntl::platform {

namespace {

// The System Settings page of Wi-Fi (macOS 13 and later), then the same
// page through the Network preference pane of older systems.
constexpr char kWiFiSettingsLink[] = "x-apple.systempreferences:com.apple.wifi-settings-extension";
constexpr char kWiFiPreferencePaneLink[] = "x-apple.systempreferences:com.apple.preference.network?Wi-Fi";
constexpr char kNetworkPreferencePane[] = "/System/Library/PreferencePanes/Network.prefPane";

// Where a Mac keeps the tools that the installed system runs by bare name.
void RootBareTools(DarwinTools& t, const std::string& root) {
  t.ipconfig = root + "/usr/sbin/ipconfig";
  t.ifconfig = root + "/sbin/ifconfig";
  t.route = root + "/sbin/route";
  t.defaults = root + "/usr/bin/defaults";
  t.sudo = root + "/usr/bin/sudo";
  t.open = root + "/usr/bin/open";
  t.codesign = root + "/usr/bin/codesign";
}

}  // namespace

const DarwinTools& DarwinTools::Default() {
  static const DarwinTools* tools = [] {
    auto* t = new DarwinTools;
    t->networkConfig = obf::D(obf::kNetworkSetupTool);
    t->privilegedHelper = obf::D(obf::kPrivilegedHelperPath);
    t->cacheFlush = obf::D(obf::kCacheFlushTool);
    t->signal = obf::D(obf::kSignalTool);
    t->fileOpen = obf::D(obf::kFileOpenTool);
    t->launchControl = obf::D(obf::kLaunchControlTool);
    t->appleScript = obf::D(obf::kAppleScriptRunner);
    t->installedExecutables = obf::D(obf::kInstalledExecutablesDir);
    t->installedAppBundle = obf::D(obf::kInstalledAppBundle);
    t->wifiSettings = {kWiFiSettingsLink, kWiFiPreferencePaneLink, kNetworkPreferencePane};
    t->runner = DefaultRunner();
    t->start = StartDetached;
    return t;
  }();
  return *tools;
}

DarwinTools DarwinTools::RootedAt(const std::string& root) {
  DarwinTools t = Default();
  for (std::string* path :
       {&t.networkConfig, &t.privilegedHelper, &t.cacheFlush, &t.signal, &t.fileOpen, &t.launchControl, &t.appleScript,
        &t.installedExecutables, &t.installedAppBundle, &t.wifiSettings[2]}) {
    *path = root + *path;
  }
  RootBareTools(t, root);
  return t;
}

}  // namespace vntl::platform
