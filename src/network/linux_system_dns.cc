/*
 * Implements LinuxDHCP's changes and Wi-Fi lookups, plus the cache flush, on top of the detected
 * backend and the privileged helper. Reads go straight to the backend as the user. Each change is
 * validated here first, so a refused request never starts sudo, and is then passed to the helper
 * as a verb followed by its arguments.
 */
#include "network/linux_system_dns.h"

#include "network/helper_run.h"
#include "network/linux_detect.h"
#include "network/linux_networkmanager.h"
#include "network/linux_route.h"
#include "network/linux_servers.h"
#include "obf/obf.h"
#include "safe/names.h"

namespace vntl::network {

Result<void> linuxPrivilegedHelper(const platform::LinuxTools& tools, const std::vector<std::string>& args) {
  return RunPrivilegedHelperTellingRefusal(tools.sudo, tools.privilegedHelper, tools.runner, args);
}

Result<void> linuxFlushSystemDNSCache(const platform::LinuxTools& tools) {
  // Any failure of the helper, including its absence or sudo's refusal, falls back to flushing
  // without elevation; the helper's error is not returned.
  if (linuxPrivilegedHelper(tools, {obf::D(obf::kHelperFlushVerb)})) return {};
  return linuxFlushResolverCache(tools);
}

Result<void> LinuxDHCP::SetSystemDNSServers(std::string_view service, const std::vector<std::string>& servers) {
  if (!safe::ValidServiceName(service)) return Fail("invalid network service name");
  if (auto allowed = checkLinuxServers(*backend_, service, servers); !allowed) return allowed;
  std::vector<std::string> args = {obf::D(obf::kHelperSetServersVerb), std::string(service)};
  // The servers reach the helper as given, not in canonical form, after the checks above.
  args.insert(args.end(), servers.begin(), servers.end());
  return linuxPrivilegedHelper(tools_, args);
}

Result<void> LinuxDHCP::RestoreDHCPDNS(std::string_view service) {
  Result<std::vector<std::string>> args = RestoreDHCPArgs(service);
  if (!args) return std::unexpected(args.error());
  return linuxPrivilegedHelper(tools_, *args);
}

std::vector<std::string> LinuxDHCP::SystemDNSServers(std::string_view service) {
  return backend_->SystemDNSServers(service);
}

std::vector<std::string> LinuxDHCP::DHCPServers(std::string_view iface) {
  // An empty interface stands for WiFiInterface(), which may itself be "" when nothing is active.
  return backend_->DHCPServers(iface.empty() ? WiFiInterface() : std::string(iface));
}

std::string LinuxDHCP::WiFiInterface() {
  // NetworkManager is asked only when the backend knows Wi-Fi devices; otherwise the default
  // route, then the first active service, decide.
  if (backend_->KnowsWiFi()) {
    std::string wifi = LinuxNetworkManager(tools_).FirstWiFiDevice().name;
    if (!wifi.empty()) return wifi;
  }
  if (std::string routed = defaultRouteInterface(tools_); !routed.empty()) return routed;
  std::vector<NetworkService> active = backend_->ListActiveServices();
  return active.empty() ? "" : active[0].Device;
}

std::string LinuxDHCP::WiFiServiceName() {
  std::vector<NetworkService> active = backend_->ListActiveServices();
  // With no active service, the Wi-Fi interface is not looked up at all.
  if (active.empty()) return "";
  std::string iface = WiFiInterface();
  for (const NetworkService& s : active) {
    if (s.Device == iface) return s.Name;
  }
  return active[0].Name;
}

}  // namespace vntl::network
