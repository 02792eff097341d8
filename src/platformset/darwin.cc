/*
 * Builds the macOS PlatformSet by giving each slot a Darwin implementation over the same tool
 * table. Only the login item and the dialogs receive the bundle. The runtime folder is the support
 * root itself. The two lambdas copy `tools` into themselves, so they stay usable after the
 * caller's table is gone.
 */
#include "platformset/darwin.h"

#include "brand/config.h"
#include "layout/layout.h"
#include "network/monitor.h"
#include "network/darwin_system_dns.h"
#include "platformset/darwin_dialogs.h"
#include "platformset/darwin_login_item.h"
#include "platformset/darwin_opener.h"

namespace vntl::platformset {

PlatformSet Darwin(const platform::DarwinTools& tools, const brand::BundleRoot& bundle) {
  PlatformSet set;
  set.name = "darwin";
  set.supportRoot = layout::SupportRoot(common::OS::kDarwin);
  set.runtimeDir = set.supportRoot;
  set.dhcp = std::make_shared<network::darwinDHCP>(tools);
  set.services = std::make_shared<network::darwinLocalDNS>(tools);
  set.monitor = std::make_shared<network::darwinMonitor>(tools);
  set.opener = std::make_shared<DarwinOpener>(tools);
  set.loginItem = std::make_shared<DarwinLoginItem>(tools, bundle);
  set.dialogs = std::make_shared<DarwinDialogs>(tools, bundle);
  set.flushDNSCache = [tools] { return network::platformFlushSystemDNSCache(tools); };
  set.networkIdentity = [tools] { return network::darwinNetworkIdentity(tools); };
  return set;
}

}  // namespace vntl::platformset
