#ifndef VNTL_NETWORK_DARWIN_SYSTEM_DNS_H_
#define VNTL_NETWORK_DARWIN_SYSTEM_DNS_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "network/system_dns.h"
#include "platform/darwin_tools.h"

// The macOS side of the system DNS seam (system_dns.h): the network
// configuration tool's services and servers, ipconfig's DHCP answers.
namespace vntl::network {

// The macOS implementation of DHCP over the given tools. Holds nothing but
// the tool table; one instance may serve every thread.
class darwinDHCP final : public DHCP {
 public:
  explicit darwinDHCP(platform::DarwinTools tools = platform::DarwinTools::Default()) : tools_(std::move(tools)) {}
  std::vector<std::string> DHCPServers(std::string_view iface) override;
  Result<void> RestoreDHCPDNS(std::string_view service) override;
  Result<void> SetSystemDNSServers(std::string_view service, const std::vector<std::string>& servers) override;
  std::vector<std::string> SystemDNSServers(std::string_view service) override;
  std::string WiFiInterface() override;
  std::string WiFiServiceName() override;

 private:
  const platform::DarwinTools tools_;
};

// The macOS implementation of LocalDNS; as darwinDHCP, stateless.
class darwinLocalDNS final : public LocalDNS {
 public:
  explicit darwinLocalDNS(platform::DarwinTools tools = platform::DarwinTools::Default()) : tools_(std::move(tools)) {}
  std::vector<NetworkService> ListActiveServices() override;

 private:
  const platform::DarwinTools tools_;
};

// The names of all enabled network services, in the tool's order (the
// disabled ones, marked with "*", and the explanation line are left out).
std::vector<std::string> listNetworkServiceNames(const platform::DarwinTools& tools);

// The interface of the hardware port named exactly like the service; for a
// service "Wi-Fi" or "AirPort" without such a port, wifiInterface(). Empty
// when none is found.
std::string hardwareDeviceForService(const platform::DarwinTools& tools, std::string_view service);

// Whether ifconfig shows the interface "status: active" with an IPv4
// address ("inet6" alone does not count). False for an empty name.
bool interfaceActive(const platform::DarwinTools& tools, std::string_view iface);

// The device of the first Wi-Fi or AirPort hardware port; empty when none.
std::string wifiInterface(const platform::DarwinTools& tools);

// Every white-space-separated field of text that is an IPv4 or IPv6
// address, in order and as written; everything else is dropped.
std::vector<std::string> parseDNSServerOutput(std::string_view text);

// Runs "sudo -n <helper> args..." and waits. Fails with the file-status
// error of the helper's path (nothing is run) or with the run's error
// ("exit status 1", ...). The exit status is all the agent learns.
Result<void> privilegedHelper(const platform::DarwinTools& tools, const std::vector<std::string>& args);

// Flushes the system DNS cache through the helper; when that fails, runs
// the cache-flush tool (result ignored) and then the signal tool without
// elevation, and returns the signal step's result.
Result<void> platformFlushSystemDNSCache(const platform::DarwinTools& tools = platform::DarwinTools::Default());

}  // namespace vntl::network

#endif  // VNTL_NETWORK_DARWIN_SYSTEM_DNS_H_
