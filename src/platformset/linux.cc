/*
 * Builds the Linux platform set: one detected DNS backend is shared by the DHCP, local-DNS and
 * monitor members, the desktop members are stored exactly as passed, and the cache-flush and
 * identity closures each capture their own copy of the tool table.
 */
#include "platformset/linux.h"

#include "brand/config.h"
#include "layout/layout.h"
#include "network/linux_detect.h"
#include "network/linux_monitor.h"
#include "network/linux_system_dns.h"

namespace vntl::platformset {

PlatformSet Linux(const platform::LinuxTools& tools, std::shared_ptr<Opener> opener,
                  std::shared_ptr<LoginItem> loginItem, std::shared_ptr<Dialogs> dialogs) {
  std::shared_ptr<network::LinuxBackend> backend = network::DetectLinuxBackend(tools);
  PlatformSet set;
  set.name = "linux";
  set.supportRoot = layout::SupportRoot(common::OS::kLinux);
  set.runtimeDir = layout::RuntimeRoot(common::OS::kLinux);
  set.dhcp = std::make_shared<network::LinuxDHCP>(tools, backend);
  set.services = std::make_shared<network::LinuxLocalDNS>(backend);
  set.monitor = std::make_shared<network::LinuxMonitor>(tools, backend->KnowsWiFi());
  set.opener = std::move(opener);
  set.loginItem = std::move(loginItem);
  set.dialogs = std::move(dialogs);
  set.flushDNSCache = [tools] { return network::linuxFlushSystemDNSCache(tools); };
  // Capturing the shared DHCP pointer keeps that object alive for as long as the closure exists.
  set.networkIdentity = [tools, dhcp = set.dhcp] { return network::linuxNetworkIdentity(tools, *dhcp); };
  return set;
}

}  // namespace vntl::platformset
