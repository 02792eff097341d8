#include "platformset/darwin.h"

#include "brand/config.h"
#include "layout/layout.h"
#include "network/monitor.h"
#include "network/system_dns.h"
#include "platformset/darwin_dialogs.h"
#include "platformset/darwin_login_item.h"
#include "platformset/darwin_opener.h"

namespace vntl::platformset {

PlatformSet Darwin(const DarwinTools& tools, const brand::BundleRoot& bundle) {
  PlatformSet set;
  set.name = "darwin";
  set.supportRoot = layout::SupportRoot(common::OS::kDarwin);
  set.runtimeDir = set.supportRoot;
  set.dhcp = std::make_shared<network::darwinDHCP>(tools.network);
  set.services = std::make_shared<network::darwinLocalDNS>(tools.network);
  set.monitor = std::make_shared<network::darwinMonitor>(tools.network);
  set.opener = std::make_shared<darwinOpener>(tools);
  set.loginItem = std::make_shared<darwinLoginItem>(tools, bundle);
  set.dialogs = std::make_shared<darwinDialogs>(tools, bundle);
  set.flushDNSCache = [network = tools.network] { return network::platformFlushSystemDNSCache(network); };
  set.networkIdentity = [network = tools.network] { return network::darwinNetworkIdentity(network); };
  return set;
}

}  // namespace vntl::platformset
