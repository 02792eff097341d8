#ifndef VNTL_NETWORK_LINUX_RESOLVED_H_
#define VNTL_NETWORK_LINUX_RESOLVED_H_

#include <string>
#include <string_view>
#include <vector>

#include "network/linux_backend.h"
#include "platform/linux_tools.h"

namespace vntl::network {

// LinuxResolved keeps DNS per link in systemd-resolved, for machines
// without NetworkManager. The network links are the services, named by
// interface (listed with "ip -j", iproute2's JSON); a link's servers come
// from "resolvectl dns LINK" and are its own when they differ from the
// DHCP servers systemd-networkd's lease for the link names. Setting is
// "resolvectl dns LINK SERVER...", restoring "resolvectl revert LINK" and
// then, where networkd holds a lease, the lease's servers again.
// Holds only its tool table.
class LinuxResolved final : public LinuxBackend {
 public:
  explicit LinuxResolved(platform::LinuxTools tools) : tools_(std::move(tools)) {}

  Result<std::vector<std::string>> ListAllServices() override;
  // Links that are up (or of unknown state, as virtual links report) with
  // an IPv4 address, loopback left out.
  std::vector<NetworkService> ListActiveServices() override;
  std::vector<std::string> SystemDNSServers(std::string_view service) override;
  std::vector<std::string> DHCPServers(std::string_view iface) override;
  // The lease's servers of the link the service is.
  std::vector<std::string> NetworkServers(std::string_view service) override { return DHCPServers(service); }
  // What resolved holds for the link, whoever set it.
  std::vector<std::string> HeldServers(std::string_view service) override;
  // resolved keeps a whole list per link and moves to the next server when
  // one fails, so nothing is unused: the list stays as it is.
  Result<void> SetSystemDNSServers(const std::string& service, const std::vector<std::string>& servers) override;
  Result<void> RestoreDHCPDNS(const std::string& service) override;

 private:
  const platform::LinuxTools tools_;
};

// Whether systemd-resolved runs (its socket exists).
bool resolvedRunning(const platform::LinuxTools& tools);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_LINUX_RESOLVED_H_
