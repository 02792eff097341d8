#ifndef VNTL_NETWORK_LINUX_SYSTEM_DNS_H_
#define VNTL_NETWORK_LINUX_SYSTEM_DNS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "network/linux_backend.h"
#include "platform/linux_tools.h"
#include "network/system_dns.h"

namespace vntl::network {

// The Linux DHCP: reads through the backend detected at start, as the
// user; every change is one run of the privileged helper through
// "sudo -n HELPER VERB ARGS..." after the helper's own check
// (checkLinuxServers: IPv4 and IPv6, the local server first, the listed
// public resolvers, the network's and the service's own servers), and the
// helper makes it through its own backend. Holds the tools and the shared
// backend; one instance may serve every thread.
class LinuxDHCP final : public DHCP {
 public:
  LinuxDHCP(platform::LinuxTools tools, std::shared_ptr<LinuxBackend> backend)
      : tools_(std::move(tools)), backend_(std::move(backend)) {}

  // An empty interface means the Wi-Fi interface.
  std::vector<std::string> DHCPServers(std::string_view iface) override;
  Result<void> RestoreDHCPDNS(std::string_view service) override;
  Result<void> SetSystemDNSServers(std::string_view service, const std::vector<std::string>& servers) override;
  std::vector<std::string> SystemDNSServers(std::string_view service) override;
  // NetworkManager's first Wi-Fi device; without one, the interface of the
  // default route, else of the first active service; "" when none.
  std::string WiFiInterface() override;
  // The active service on WiFiInterface(), else the first active service;
  // "" when none is active.
  std::string WiFiServiceName() override;
  // The backend's FitServers: at most three on resolv.conf, the network's
  // own resolver among them.
  std::vector<std::string> FitServers(const std::vector<std::string>& servers,
                                      const std::vector<std::string>& dhcp) override {
    return backend_->FitServers(servers, dhcp);
  }

 private:
  const platform::LinuxTools tools_;
  const std::shared_ptr<LinuxBackend> backend_;
};

// The Linux LocalDNS: the backend's active services.
class LinuxLocalDNS final : public LocalDNS {
 public:
  explicit LinuxLocalDNS(std::shared_ptr<LinuxBackend> backend) : backend_(std::move(backend)) {}
  std::vector<NetworkService> ListActiveServices() override { return backend_->ListActiveServices(); }

 private:
  const std::shared_ptr<LinuxBackend> backend_;
};

// Runs "sudo -n <helper> args..." and waits, as privilegedHelper does on
// macOS: fails with the helper's file-status error (nothing is run) or with
// the run's error; when sudo refused this user (not in the group vantrel),
// with "sudo refused the privileged helper: " around ErrNotPermitted.
Result<void> linuxPrivilegedHelper(const platform::LinuxTools& tools, const std::vector<std::string>& args);

// Flushes the resolver cache through the helper; when that fails, does
// the same without elevation (linuxFlushResolverCache) and returns that.
Result<void> linuxFlushSystemDNSCache(const platform::LinuxTools& tools);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_LINUX_SYSTEM_DNS_H_
