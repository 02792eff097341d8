#ifndef VNTL_PRIVHELPER_LINUX_SYSTEM_H_
#define VNTL_PRIVHELPER_LINUX_SYSTEM_H_

#include <memory>

#include "network/linux_backend.h"
#include "network/linux_servers.h"
#include "platform/linux_tools.h"
#include "privhelper/system.h"

namespace vntl::privhelper {

// The helper's Linux system: changes through the machine's DNS backend
// (NetworkManager, systemd-resolved or /etc/resolv.conf), which fits a
// list to what its resolver uses, and the flush of the resolver in use.
// Immutable; any thread may use it.
class LinuxSystem final : public System {
 public:
  LinuxSystem(platform::LinuxTools tools, std::shared_ptr<network::LinuxBackend> backend)
      : tools_(std::move(tools)), backend_(std::move(backend)) {}

  // The backend detected on this machine over its installed tools.
  static std::shared_ptr<System> Detect(const platform::LinuxTools& tools = platform::LinuxTools::Default());

  Result<std::vector<std::string>> ListAllServices() const override { return backend_->ListAllServices(); }
  // The local address first, the listed public resolvers, and otherwise
  // only what the network handed out for the service or the service holds,
  // IPv4 and IPv6 (network::firstRefusedServer).
  std::optional<size_t> RefusedServer(const std::string& service,
                                      const std::vector<std::string>& servers) const override {
    return network::firstRefusedServer(*backend_, service, servers);
  }
  Result<void> SetSystemDNSServers(const std::string& service,
                                   const std::vector<std::string>& servers) const override {
    return backend_->SetSystemDNSServers(service, servers);
  }
  Result<void> RestoreDHCPDNS(const std::string& service) const override { return backend_->RestoreDHCPDNS(service); }
  Result<void> FlushSystemDNSCache() const override;

 private:
  const platform::LinuxTools tools_;
  const std::shared_ptr<network::LinuxBackend> backend_;
};

}  // namespace vntl::privhelper

#endif  // VNTL_PRIVHELPER_LINUX_SYSTEM_H_
