#ifndef VNTL_NETWORK_DNS_ORDER_H_
#define VNTL_NETWORK_DNS_ORDER_H_

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brand/config.h"
#include "common/error.h"
#include "network/system_dns.h"
#include "platform/darwin_tools.h"

// Bringing the DNS servers of every active network service in line with
// what the agent does: the local server first while the local cache is in
// effect, the primary resolvers first otherwise, DHCP's when the agent is
// off. A service is changed only when its list differs from the wanted one,
// so a steady state runs read commands only. Nothing is remembered between
// calls; any thread may call these, and the last change to a service wins.
namespace vntl::network {

// How many services a pass changed, and the error that stopped it early
// (the services after the failing one are not looked at).
struct ServicesChanged {
  int count = 0;
  Result<void> status;
};

// Puts the local DNS server first on every active service, then the
// primaries (followed by the service's own allowed servers), then DHCP's.
// Does nothing without a configuration, with local_dns.enabled off or
// without a local address.
ServicesChanged EnsureLocalDNSFirst(const brand::Config* cfg, const std::vector<std::string>& primaries,
                                    const platform::DarwinTools& tools = platform::DarwinTools::Default());
// Puts the primaries first, without the local server. Does nothing without
// a configuration or with local_dns.enabled off.
ServicesChanged EnsurePrimaryDNSFirst(const brand::Config* cfg, const std::vector<std::string>& primaries,
                                      const platform::DarwinTools& tools = platform::DarwinTools::Default());
// Takes the local server off the front of every active service's list;
// a service left with nothing is reset to DHCP. Does nothing under the
// same conditions as EnsureLocalDNSFirst.
Result<void> RemoveLocalDNSFirst(const brand::Config* cfg,
                                 const platform::DarwinTools& tools = platform::DarwinTools::Default());
// Resets every active service to DHCP; only a missing configuration makes
// it do nothing.
Result<void> RestoreDHCPDNSAll(const brand::Config* cfg,
                               const platform::DarwinTools& tools = platform::DarwinTools::Default());

// The final order: the local address (when not empty), then the primaries,
// then the DHCP servers, trimmed, without blanks or repeats.
std::vector<std::string> OrderDNSServers(std::string_view local, const std::vector<std::string>& primaries,
                                         const std::vector<std::string>& dhcp);

// The same operations over substitute interfaces; a missing interface
// (nullptr) makes them do nothing and succeed.
ServicesChanged platformEnsureLocalDNSFirst(std::string_view local, const std::vector<std::string>& primaries,
                                            DHCP* dhcp, LocalDNS* services);
ServicesChanged platformEnsurePrimaryDNSFirst(const std::vector<std::string>& primaries, DHCP* dhcp,
                                              LocalDNS* services);
Result<void> platformRemoveLocalDNSFirst(std::string_view local, DHCP* dhcp, LocalDNS* services);
Result<void> platformRestoreDHCPDNSAll(DHCP* dhcp, LocalDNS* services);

// Helpers of the ordering, exposed for tests.

// The primaries, de-duplicated, followed by the service's current servers
// that are allowed in system DNS settings and are neither the local address
// nor DHCP's; without primaries, the service's own allowed servers alone.
std::vector<std::string> resolvePrimaryServers(std::string_view local, const std::vector<std::string>& primaries,
                                               const std::vector<std::string>& dhcp,
                                               const std::vector<std::string>& current);
// The trimmed current entries that are not blank, not the local address and
// not DHCP's, in order, repeats kept.
std::vector<std::string> fromCurrentUnvalidated(std::string_view local, const std::set<std::string>& dhcpSet,
                                                const std::vector<std::string>& current);
// Trimmed, blanks dropped, first occurrence of each kept, in order.
std::vector<std::string> dedupeServers(const std::vector<std::string>& servers);
// The trimmed, non-blank entries.
std::set<std::string> serverSet(const std::vector<std::string>& servers);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_DNS_ORDER_H_
