#ifndef VNTL_NETWORK_LINUX_BACKEND_H_
#define VNTL_NETWORK_LINUX_BACKEND_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "network/system_dns.h"

namespace vntl::network {

// LinuxBackend is one way a Linux machine keeps its DNS settings:
// NetworkManager, systemd-resolved or a plain /etc/resolv.conf. The agent
// reads through it as the user; the privileged helper changes through it
// as root, after its own checks. Reads never fail (an empty answer
// instead); changes return the first problem. Its verbs are the agent's
// (DHCP and LocalDNS in system_dns.h), plus the reads the helper's
// check needs. Implementations hold only their tool table, so one instance
// may serve every thread.
class LinuxBackend {
 public:
  virtual ~LinuxBackend() = default;
  // Whether the backend also knows the machine's Wi-Fi devices and radio
  // (NetworkManager does): only then are the Wi-Fi interface and the
  // monitor's Wi-Fi verdicts asked of it rather than read off the routes.
  virtual bool KnowsWiFi() const { return false; }
  // Every service the system knows, active or not, for the helper's check
  // of a name; fails when the listing cannot be had or is empty.
  virtual Result<std::vector<std::string>> ListAllServices() = 0;
  // The services that carry traffic now, with their interfaces.
  virtual std::vector<NetworkService> ListActiveServices() = 0;
  // The service's own DNS servers; empty when it uses the DHCP ones.
  virtual std::vector<std::string> SystemDNSServers(std::string_view service) = 0;
  // The servers DHCP handed out on the interface.
  virtual std::vector<std::string> DHCPServers(std::string_view iface) = 0;
  // The servers the network handed out for the service's interface, as
  // the backend reads them itself; empty when it has none (an inactive
  // service).
  virtual std::vector<std::string> NetworkServers(std::string_view service) = 0;
  // The servers the service uses now, whoever set them.
  virtual std::vector<std::string> HeldServers(std::string_view service) = 0;
  // The list the service will hold and use when set to `servers`, given the
  // network's own servers: a backend whose resolver reads only so many
  // keeps the ones that matter (fitNameservers), in the order it stores
  // them. Unchanged by default. The agent compares with this, and the
  // helper sets this.
  virtual std::vector<std::string> FitServers(const std::vector<std::string>& servers,
                                              const std::vector<std::string>& network) const {
    (void)network;
    return servers;
  }
  // Makes `servers`, in order, the service's only DNS servers. Root side.
  virtual Result<void> SetSystemDNSServers(const std::string& service, const std::vector<std::string>& servers) = 0;
  // Drops the service's own servers so the DHCP ones apply. Root side.
  virtual Result<void> RestoreDHCPDNS(const std::string& service) = 0;
};

}  // namespace vntl::network

#endif  // VNTL_NETWORK_LINUX_BACKEND_H_
