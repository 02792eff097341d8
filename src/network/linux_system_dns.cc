#include "network/linux_system_dns.h"

#include <sys/stat.h>

#include <cerrno>

#include "network/linux_detect.h"
#include "network/linux_networkmanager.h"
#include "network/linux_route.h"
#include "obf/obf.h"
#include "safe/names.h"
#include "safe/system_dns.h"

namespace vntl::network {

Result<void> linuxPrivilegedHelper(const LinuxTools& tools, const std::vector<std::string>& args) {
  struct stat st;
  if (::stat(tools.privilegedHelper.c_str(), &st) != 0) {
    return Fail(Error::Sys("stat", tools.privilegedHelper, errno));
  }
  std::vector<std::string> argv = {tools.sudo, "-n", tools.privilegedHelper};
  argv.insert(argv.end(), args.begin(), args.end());
  return tools.runner(argv, platform::RunOptions::Silent().WithTimeout(kHelperTimeout)).status;
}

Result<void> linuxFlushSystemDNSCache(const LinuxTools& tools) {
  if (linuxPrivilegedHelper(tools, {obf::D(obf::kHelperFlushVerb)})) return {};
  return linuxFlushResolverCache(tools);
}

Result<void> linuxDHCP::SetSystemDNSServers(std::string_view service, const std::vector<std::string>& servers) {
  if (!safe::ValidServiceName(service)) return Fail("invalid network service name");
  if (auto valid = safe::ValidateSystemDNSServers(servers); !valid) return valid;
  std::vector<std::string> args = {obf::D(obf::kHelperSetServersVerb), std::string(service)};
  args.insert(args.end(), servers.begin(), servers.end());
  return linuxPrivilegedHelper(tools_, args);
}

Result<void> linuxDHCP::RestoreDHCPDNS(std::string_view service) {
  if (!safe::ValidServiceName(service)) return Fail("invalid network service name");
  return linuxPrivilegedHelper(tools_, {obf::D(obf::kHelperRestoreDHCPVerb), std::string(service)});
}

std::vector<std::string> linuxDHCP::SystemDNSServers(std::string_view service) {
  return backend_->ServiceServers(service);
}

std::vector<std::string> linuxDHCP::DHCPServers(std::string_view iface) {
  return backend_->DHCPServers(iface.empty() ? WiFiInterface() : std::string(iface));
}

std::string linuxDHCP::WiFiInterface() {
  if (backend_->Name() == "networkmanager") {
    std::string wifi = linuxNetworkManager(tools_).FirstWiFiDevice().name;
    if (!wifi.empty()) return wifi;
  }
  if (std::string routed = defaultRouteInterface(tools_); !routed.empty()) return routed;
  std::vector<NetworkService> active = backend_->ActiveServices();
  return active.empty() ? "" : active[0].Device;
}

std::string linuxDHCP::WiFiServiceName() {
  std::vector<NetworkService> active = backend_->ActiveServices();
  if (active.empty()) return "";
  std::string iface = WiFiInterface();
  for (const NetworkService& s : active) {
    if (s.Device == iface) return s.Name;
  }
  return active[0].Name;
}

}  // namespace vntl::network
