#ifndef VNTL_NETWORK_LINUX_SERVERS_H_
#define VNTL_NETWORK_LINUX_SERVERS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "network/linux_backend.h"

// Which DNS servers a Linux service may be given, and how many a resolver
// that reads a fixed number of them uses. One rule for the agent, which
// checks before it asks the helper, and for the helper, which checks again
// as root with what it reads itself.
namespace vntl::network {

// glibc's resolver reads the first three "nameserver" lines (MAXNS) and
// ignores the rest.
inline constexpr size_t kMaxNameservers = 3;

// canonicalServer is the canonical text of a DNS server address: IPv4
// dotted, IPv6 shortest, or an IPv6 address with a zone ("fe80::1%eth0",
// as resolv.conf writes a link-local server; the zone an interface name).
// nullopt for anything else, blanks included.
std::optional<std::string> canonicalServer(std::string_view text);

// fitNameservers is the list a resolver that uses only `limit` servers
// should get so that none is silently unused and the network's own
// resolver is among them: the first entry (the local server, while the
// agent is on), then the first of `network` the list holds, then the rest
// in order, cut at `limit`. So when the local server is down, the
// network's resolver is asked next and names only it knows still resolve.
std::vector<std::string> fitNameservers(const std::vector<std::string>& servers,
                                        const std::vector<std::string>& network, size_t limit = kMaxNameservers);

// firstRefusedServer applies the rule of checkLinuxServers and returns the
// index of the first entry it refuses, or nullopt when all may be set.
std::optional<size_t> firstRefusedServer(LinuxBackend& backend, std::string_view service,
                                         const std::vector<std::string>& servers);

// checkLinuxServers decides whether `servers` may be set on `service`: each
// entry must be an address (canonicalServer), and either the first one and
// a loopback address (the local server), or one of the listed public
// resolvers (safe::PublicResolverAllowList), or a server the network
// handed out for the service (backend.NetworkServers), or one the service
// holds now (backend.HeldServers). Anything else is refused, public or
// private, so a list can only point the machine at its own server, the
// listed resolvers or what the network itself gave it. Errors: "at least
// one DNS server required"; "invalid DNS server" for text that is no
// address; "DNS server %s is not allowed" with the entry as given.
Result<void> checkLinuxServers(LinuxBackend& backend, std::string_view service,
                               const std::vector<std::string>& servers);

// ServicesSetByAgent lists the services the agent pointed at its local
// server: those whose servers now start with a loopback address (only the
// agent puts one first; checkLinuxServers lets no one else). The others,
// DHCP or set by hand, are the user's and are left alone when the system
// is handed back. Empty when the services cannot be listed.
std::vector<std::string> ServicesSetByAgent(LinuxBackend& backend);

}  // namespace vntl::network

#endif  // VNTL_NETWORK_LINUX_SERVERS_H_
