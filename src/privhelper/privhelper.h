#ifndef VNTL_PRIVHELPER_PRIVHELPER_H_
#define VNTL_PRIVHELPER_PRIVHELPER_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "platform/darwin_tools.h"
#include "privhelper/service_cache.h"
#include "privhelper/system.h"

// The commands of vntl-privileged-helper, the root-side program that makes
// one change to the system DNS configuration per run. It trusts none of its
// arguments: each is checked with the agent's own validators, and a service
// name must be one the system lists. No command changes anything before
// all its checks have passed.
namespace vntl::privhelper {

// How long one run of a system tool may take before it is killed and the
// command fails with "signal: killed". The agent gives the whole helper run,
// a service listing and one change, 30 seconds.
inline constexpr Duration kToolTimeout = std::chrono::seconds(10);

// The macOS system: the network configuration tool sets and clears a
// service's servers and lists the services; the flush runs the cache-flush
// tool and then sends the hang-up signal to the resolver process. Of its
// tool table it uses those three tools and the runner.
class DarwinSystem final : public System {
 public:
  explicit DarwinSystem(platform::DarwinTools tools) : tools_(std::move(tools)) {}

  Result<std::vector<std::string>> ListAllServices() const override;
  std::optional<size_t> RefusedServer(const std::string& service,
                                      const std::vector<std::string>& servers) const override;
  Result<void> SetSystemDNSServers(const std::string& service, const std::vector<std::string>& servers) const override;
  Result<void> RestoreDHCPDNS(const std::string& service) const override;
  Result<void> FlushSystemDNSCache() const override;

 private:
  const platform::DarwinTools tools_;
};

// Helper carries out commands on its system, with its view of the
// effective user and a service-list cache it does not own (which must
// outlive it). One Helper may be used from several threads; its commands
// only read it.
class Helper {
 public:
  Helper(std::shared_ptr<const System> system, std::function<uid_t()> euid, ServiceListCache* cache)
      : system_(std::move(system)), euid_(std::move(euid)), cache_(cache) {}
  // On the macOS system over `tools`.
  Helper(platform::DarwinTools tools, std::function<uid_t()> euid, ServiceListCache* cache)
      : Helper(std::make_shared<DarwinSystem>(std::move(tools)), std::move(euid), cache) {}

  // Runs the command `verb` with its arguments: "ping", the set-servers,
  // restore-DHCP and flush verbs. Fails first with "privileged helper must
  // run as root" unless the effective user is root, then with "unknown
  // command" for any other verb, or with the command's own error.
  Result<void> Run(std::string_view verb, const std::vector<std::string>& args) const;

  // SERVICE SERVER...: sets the service's DNS servers in the given order.
  Result<void> setDNSServers(const std::vector<std::string>& args) const;
  // SERVICE [ignored...]: clears the service's own DNS servers.
  Result<void> restoreDHCPDNS(const std::vector<std::string>& args) const;
  // Succeeds when the trimmed name is one of the listed services.
  Result<void> validateNetworkService(std::string_view name) const;
  // The service names the system lists, disabled ones included.
  Result<std::vector<std::string>> networkServices() const;

 private:
  const std::shared_ptr<const System> system_;
  const std::function<uid_t()> euid_;
  ServiceListCache* const cache_;
};

// Run on the macOS system over the given tools, with the process's
// effective user and the process-wide service-list cache.
Result<void> Run(std::string_view verb, const std::vector<std::string>& args,
                 const platform::DarwinTools& tools = platform::DarwinTools::Default());
// The same on the given system.
Result<void> Run(std::string_view verb, const std::vector<std::string>& args, std::shared_ptr<const System> system);

}  // namespace vntl::privhelper

#endif  // VNTL_PRIVHELPER_PRIVHELPER_H_
