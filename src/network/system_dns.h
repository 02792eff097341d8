#ifndef VNTL_NETWORK_SYSTEM_DNS_H_
#define VNTL_NETWORK_SYSTEM_DNS_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"

// The agent's only contact with the network configuration: which services
// exist and are active, which DNS servers they hold or got from DHCP, which
// interface and service carry Wi-Fi; changes go through the privileged
// helper. Reads never fail: a tool that fails or prints something
// unexpected gives an empty or negative answer. Every operation blocks
// while its commands run; nothing is shared, so any thread may call any of
// them. The implementations: darwinDHCP and darwinLocalDNS over the macOS
// tools (darwin_system_dns.h), LinuxDHCP and LinuxLocalDNS over the
// machine's DNS backend (linux_system_dns.h).
namespace vntl::network {

// How long one run of a system tool may take before it is killed. The
// tools answer in well under a second; a hung one must not hold a refresh,
// a heartbeat or the escape for good.
inline constexpr Duration kToolTimeout = std::chrono::seconds(10);

// The cause of a failed change when sudo itself refused to run the
// privileged helper for this user: no rule lets the user run it without a
// password. On Linux the user is then not in the system group vantrel,
// whose members the package's rule admits. Test with err.Is(ErrNotPermitted).
// Only the Linux DHCP tells this failure apart.
extern const Error ErrNotPermitted;

// One network service: its name as the configuration tool prints it and
// the interface bound to it.
struct NetworkService {
  std::string Name;
  std::string Device;

  friend bool operator==(const NetworkService&, const NetworkService&) = default;
};

// DHCP stands for the system's DNS settings: it reads and changes the DNS
// servers of any network service (not only what DHCP handed out), and
// tells which interface and service carry Wi-Fi. A DNS server list is
// ordered, highest priority first; an empty list read from a service means
// it uses the DHCP-provided servers.
class DHCP {
 public:
  virtual ~DHCP() = default;
  // The addresses DHCP handed out on the interface ("en0" when empty).
  virtual std::vector<std::string> DHCPServers(std::string_view iface) = 0;
  // Clears the service's own servers. Errors as SetSystemDNSServers.
  virtual Result<void> RestoreDHCPDNS(std::string_view service) = 0;
  // Sets the service's servers, in order. Errors: "invalid network service
  // name"; the address check's error unchanged; the helper's file-status
  // error when it is not installed; the exit-status error of sudo, or on
  // Linux ErrNotPermitted wrapped when sudo refused this user.
  virtual Result<void> SetSystemDNSServers(std::string_view service, const std::vector<std::string>& servers) = 0;
  // The service's own servers; empty when it has none.
  virtual std::vector<std::string> SystemDNSServers(std::string_view service) = 0;
  // The Wi-Fi interface, "en0" when none is found.
  virtual std::string WiFiInterface() = 0;
  // The Wi-Fi service's name, "Wi-Fi" when none is found.
  virtual std::string WiFiServiceName() = 0;
  // The list the service will hold once set to `servers`, given the
  // servers DHCP handed out (`dhcp`): where the system's resolver uses only
  // the first few, the system keeps the ones that matter (the network's own
  // among them). A list is compared with this before it is set. Unchanged
  // on macOS.
  virtual std::vector<std::string> FitServers(const std::vector<std::string>& servers,
                                              const std::vector<std::string>& dhcp) {
    (void)dhcp;
    return servers;
  }
};

// LocalDNS stands for the list of active network services: those whose
// interface is up with an IPv4 address. (The brand's local_dns section, the
// local server's own settings, is another thing.)
class LocalDNS {
 public:
  virtual ~LocalDNS() = default;
  // The enabled services with an active interface, in the tool's order.
  virtual std::vector<NetworkService> ListActiveServices() = 0;
};

}  // namespace vntl::network

#endif  // VNTL_NETWORK_SYSTEM_DNS_H_
