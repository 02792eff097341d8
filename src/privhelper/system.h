#ifndef VNTL_PRIVHELPER_SYSTEM_H_
#define VNTL_PRIVHELPER_SYSTEM_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace vntl::privhelper {

// System carries out the helper's changes on one operating system, after
// the helper's own checks have passed. The macOS system runs the network
// configuration tool; the Linux one goes through the DNS backend the
// machine uses. Its verbs are the agent's (network::DHCP). Chosen once by
// the program's entry point.
class System {
 public:
  virtual ~System() = default;
  // The names of every network service, disabled ones included. Fails with
  // "list network services: <run error>" or "no network services found".
  virtual Result<std::vector<std::string>> ListAllServices() const = 0;
  // The first of `servers` the system will not set on the service, or
  // nullopt when it accepts them all. macOS: any that fails
  // ValidatePrivhelperDNS. Linux: checkLinuxServers's rule, with the
  // network's and the service's servers read here, as root.
  virtual std::optional<size_t> RefusedServer(const std::string& service,
                                              const std::vector<std::string>& servers) const = 0;
  // Makes `servers` the service's DNS servers, each exactly as received.
  virtual Result<void> SetSystemDNSServers(const std::string& service,
                                           const std::vector<std::string>& servers) const = 0;
  // Clears the service's own DNS servers so the DHCP ones apply.
  virtual Result<void> RestoreDHCPDNS(const std::string& service) const = 0;
  // Empties the system's DNS cache; the last step's result.
  virtual Result<void> FlushSystemDNSCache() const = 0;
};

}  // namespace vntl::privhelper

#endif  // VNTL_PRIVHELPER_SYSTEM_H_
