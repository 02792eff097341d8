#ifndef VNTL_NETWORK_LINUX_NETWORKMANAGER_H_
#define VNTL_NETWORK_LINUX_NETWORKMANAGER_H_

#include <string>
#include <string_view>
#include <vector>

#include "network/linux_backend.h"
#include "network/linux_servers.h"
#include "platform/linux_tools.h"

namespace vntl::network {

// LinuxNetworkManager keeps DNS in NetworkManager's connection profiles,
// through nmcli in terse mode (fields chosen by name, ':' and '\' escaped):
// the active connections are the services, a connection's own servers are
// its ipv4.dns followed by its ipv6.dns, the DHCP servers are its device's
// DHCP4 option "domain_name_servers" and DHCP6 option
// "dhcp6_name_servers". A change modifies the profile (a set list also
// turns the automatic servers of both families off, so the list is all the
// connection uses) and re-applies it to its device when the connection is
// active. Where NetworkManager writes resolv.conf itself, glibc reads only
// the first three servers, so a set list is fitted to three as on the
// resolv.conf backend (through systemd-resolved every server would be
// used; three lose nothing there). Profiles are always named with the "id"
// keyword, so a name is never read as a UUID or a path. Holds only its
// tool table.
class LinuxNetworkManager final : public LinuxBackend {
 public:
  explicit LinuxNetworkManager(platform::LinuxTools tools) : tools_(std::move(tools)) {}

  bool KnowsWiFi() const override { return true; }
  Result<std::vector<std::string>> ListAllServices() override;
  std::vector<NetworkService> ListActiveServices() override;
  std::vector<std::string> SystemDNSServers(std::string_view service) override;
  std::vector<std::string> DHCPServers(std::string_view iface) override;
  // The DHCP servers of the device the active service runs on.
  std::vector<std::string> NetworkServers(std::string_view service) override;
  // The profile's own servers.
  std::vector<std::string> HeldServers(std::string_view service) override { return SystemDNSServers(service); }
  // fitNameservers, then the IPv4 servers before the IPv6 ones, as the
  // profile stores them.
  std::vector<std::string> FitServers(const std::vector<std::string>& servers,
                                      const std::vector<std::string>& network) const override;
  // Sets FitServers(servers, NetworkServers(service)).
  Result<void> SetSystemDNSServers(const std::string& service, const std::vector<std::string>& servers) override;
  Result<void> RestoreDHCPDNS(const std::string& service) override;

  // The first Wi-Fi device NetworkManager knows, with its state
  // ("connected", "disconnected", "unavailable", ...); empty when none.
  struct WiFiDevice {
    std::string name;
    std::string state;
  };
  WiFiDevice FirstWiFiDevice();
  // Whether the Wi-Fi radio is switched on.
  bool WiFiRadioOn();

 private:
  Result<void> modify(const std::string& service, const std::vector<std::string>& settings);

  const platform::LinuxTools tools_;
};

// Whether NetworkManager runs, as nmcli reports it.
bool networkManagerRunning(const platform::LinuxTools& tools);

// One line of nmcli's terse output cut into its fields, with "\:" and "\\"
// turned back into ':' and '\'.
std::vector<std::string> splitTerse(std::string_view line);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_LINUX_NETWORKMANAGER_H_
