/*
 * Holds the rules for DNS server lists on Linux. canonicalServer reduces a text to one canonical
 * address, fitNameservers orders a list for a resolver that reads only a few entries, and
 * firstRefusedServer with checkLinuxServers decides what may be set on a service. Membership tests
 * compare canonical forms, so differently written addresses match, while the returned lists keep
 * the entries as given. ServicesSetByAgent finds the services whose held servers begin with a
 * loopback address.
 */
#include "network/linux_servers.h"

#include <algorithm>
#include <set>

#include "common/strings.h"
#include "platform/ip_addr.h"
#include "safe/system_dns.h"

namespace vntl::network {

namespace {

// An interface name as the kernel allows it: 1 to 15 bytes, no blank, no
// '/' and no ':'; here, for a zone, letters, digits and ".-_" only.
bool validZone(std::string_view zone) {
  if (zone.empty() || zone.size() > 15) return false;
  return std::all_of(zone.begin(), zone.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

std::set<std::string> canonicalSet(const std::vector<std::string>& servers) {
  std::set<std::string> out;
  for (const std::string& s : servers) {
    if (std::optional<std::string> c = canonicalServer(s)) out.insert(*c);
  }
  return out;
}

}  // namespace

std::optional<std::string> canonicalServer(std::string_view text) {
  size_t percent = text.find('%');
  // substr(0, npos) is the whole text, so without a '%' the address alone is parsed.
  std::optional<platform::IPAddr> ip = platform::IPAddr::Parse(text.substr(0, percent));
  if (!ip) return std::nullopt;
  if (percent == std::string_view::npos) return ip->String();
  std::string_view zone = text.substr(percent + 1);
  // The zone after '%' is kept verbatim; "fe80::1%" has an empty zone and is refused.
  if (ip->Is4() || !validZone(zone)) return std::nullopt;
  return ip->String() + "%" + std::string(zone);
}

std::vector<std::string> fitNameservers(const std::vector<std::string>& servers,
                                        const std::vector<std::string>& network, size_t limit) {
  if (servers.empty()) return {};
  std::vector<std::string> out = {servers[0]};
  const std::set<std::string> networks = canonicalSet(network);
  for (size_t i = 1; i < servers.size(); ++i) {
    std::optional<std::string> c = canonicalServer(servers[i]);
    // Matched canonically, so "fd00:0::1" finds "fd00::1" in the network list, but the entry is
    // kept as written.
    if (c && networks.contains(*c)) {
      out.push_back(servers[i]);
      break;
    }
  }
  for (size_t i = 1; i < servers.size() && out.size() < limit; ++i) {
    if (std::find(out.begin(), out.end(), servers[i]) == out.end()) out.push_back(servers[i]);
  }
  // Needed when limit is below 2, since the first entry and the network's pick may already exceed
  // it.
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::optional<size_t> firstRefusedServer(LinuxBackend& backend, std::string_view service,
                                         const std::vector<std::string>& servers) {
  const std::vector<std::string>& allowList = safe::PublicResolverAllowList();
  std::optional<std::set<std::string>> known;  // read once, and only when needed
  for (size_t i = 0; i < servers.size(); ++i) {
    std::optional<std::string> c = canonicalServer(servers[i]);
    if (!c) return i;
    std::optional<platform::IPAddr> ip = platform::IPAddr::Parse(*c);  // none with a zone
    if (i == 0 && ip && ip->IsLoopback()) continue;
    if (std::find(allowList.begin(), allowList.end(), *c) != allowList.end()) continue;
    // The backend is asked only once an entry is neither loopback-first nor on the allow list, and
    // then only once for the whole list.
    if (!known) {
      known = canonicalSet(backend.NetworkServers(service));
      known->merge(canonicalSet(backend.HeldServers(service)));
    }
    if (!known->contains(*c)) return i;
  }
  return std::nullopt;
}

Result<void> checkLinuxServers(LinuxBackend& backend, std::string_view service,
                               const std::vector<std::string>& servers) {
  if (servers.empty()) return Fail("at least one DNS server required");
  std::optional<size_t> refused = firstRefusedServer(backend, service, servers);
  if (!refused) return {};
  // canonicalServer is called again to tell an unparsable entry apart from an address that is
  // merely not allowed.
  if (!canonicalServer(servers[*refused])) return Fail("invalid DNS server");
  return Failf("DNS server {} is not allowed", servers[*refused]);
}

std::vector<std::string> ServicesSetByAgent(LinuxBackend& backend) {
  std::vector<std::string> ours;
  Result<std::vector<std::string>> names = backend.ListAllServices();
  if (!names) return ours;
  for (const std::string& name : *names) {
    std::vector<std::string> held = backend.HeldServers(name);
    if (held.empty()) continue;
    // The held entry is parsed as is, so a zoned or unparsable first server does not count as the
    // agent's.
    std::optional<platform::IPAddr> first = platform::IPAddr::Parse(held[0]);
    if (first && first->IsLoopback()) ours.push_back(name);
  }
  return ours;
}

}  // namespace vntl::network
