/*
 * Keeps each active network service's DNS list in a fixed order, or takes the local server back
 * off the front. The order puts the local server first when it is used, then the primaries, then
 * allowed servers set by hand, then the DHCP servers. The platform* functions do the work through
 * the DHCP and LocalDNS interfaces. The exported wrappers check the config, build darwinDHCP and
 * darwinLocalDNS from the tool table and hand them in. A service is written only when its fitted
 * list differs from the current one, and the first failure stops the pass.
 */
#include "network/dns_order.h"

#include "common/strings.h"
#include "network/darwin_system_dns.h"
#include "safe/system_dns.h"

namespace vntl::network {

namespace {

// The one loop behind both "first" operations: desiredFor gives the list a
// service should hold, given its DHCP servers and its current list.
template <typename Desired>
ServicesChanged ensureFirst(DHCP* dhcp, LocalDNS* services, const Desired& desiredFor) {
  ServicesChanged result;
  // Null interfaces return the default result with nothing run.
  if (dhcp == nullptr || services == nullptr) return result;
  for (const NetworkService& svc : services->ListActiveServices()) {
    std::vector<std::string> fromDHCP = dhcp->DHCPServers(svc.Device);
    std::vector<std::string> current = dhcp->SystemDNSServers(svc.Name);
    // Compared as the system will hold it, so a list the system shortens
    // is not set again on every pass.
    std::vector<std::string> desired = dhcp->FitServers(desiredFor(fromDHCP, current), fromDHCP);
    if (desired == current) continue;
    if (auto set = dhcp->SetSystemDNSServers(svc.Name, desired); !set) {
      // The pass stops at the first failing service; count still holds the services changed before
      // it.
      result.status = set;
      return result;
    }
    ++result.count;
  }
  return result;
}

bool usesLocalServer(const brand::Config* cfg) {
  // The local server counts only when it is enabled and its address is non-empty; an enabled
  // config with an empty address is treated as not using it.
  return cfg != nullptr && cfg->local_dns.enabled && !cfg->LocalDNSAddress().empty();
}

}  // namespace

std::vector<std::string> dedupeServers(const std::vector<std::string>& servers) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& s : servers) {
    std::string t = common::TrimSpaceCopy(s);
    if (!t.empty() && seen.insert(t).second) out.push_back(std::move(t));
  }
  return out;
}

std::set<std::string> serverSet(const std::vector<std::string>& servers) {
  std::set<std::string> out;
  for (const std::string& s : servers) {
    std::string t = common::TrimSpaceCopy(s);
    if (!t.empty()) out.insert(std::move(t));
  }
  return out;
}

// Keeps the current servers that are neither the local one nor from DHCP. They are trimmed but
// neither deduplicated nor validated here.
std::vector<std::string> fromCurrentUnvalidated(std::string_view local, const std::set<std::string>& dhcpSet,
                                                const std::vector<std::string>& current) {
  std::vector<std::string> out;
  for (const std::string& s : current) {
    std::string t = common::TrimSpaceCopy(s);
    if (!t.empty() && t != local && !dhcpSet.contains(t)) out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> resolvePrimaryServers(std::string_view local, const std::vector<std::string>& primaries,
                                               const std::vector<std::string>& dhcp,
                                               const std::vector<std::string>& current) {
  std::set<std::string> dhcpSet = serverSet(dhcp);
  std::vector<std::string> result = dedupeServers(primaries);
  // With no primaries, the hand-set servers are deduplicated and passed through FilterSystemDNSIPs
  // as a whole, instead of being validated one by one.
  if (result.empty()) return safe::FilterSystemDNSIPs(dedupeServers(fromCurrentUnvalidated(local, dhcpSet, current)));
  std::set<std::string> seen(result.begin(), result.end());
  // Servers set by hand survive behind the primaries when they are allowed.
  for (const std::string& s : current) {
    std::string t = common::TrimSpaceCopy(s);
    if (t.empty() || t == local || dhcpSet.contains(t) || seen.contains(t)) continue;
    // An entry that ValidatePrivhelperDNS rejects is silently dropped, so one disallowed server
    // does not block the rest.
    if (!safe::ValidatePrivhelperDNS(t)) continue;
    seen.insert(t);
    result.push_back(std::move(t));
  }
  return result;
}

std::vector<std::string> OrderDNSServers(std::string_view local, const std::vector<std::string>& primaries,
                                         const std::vector<std::string>& dhcp) {
  std::vector<std::string> all = primaries;
  all.insert(all.end(), dhcp.begin(), dhcp.end());
  if (local.empty()) return dedupeServers(all);
  std::vector<std::string> out = {std::string(local)};
  std::set<std::string> seen = {std::string(local)};
  for (const std::string& s : all) {
    std::string t = common::TrimSpaceCopy(s);
    if (!t.empty() && seen.insert(t).second) out.push_back(std::move(t));
  }
  return out;
}

ServicesChanged platformEnsureLocalDNSFirst(std::string_view local, const std::vector<std::string>& primaries,
                                            DHCP* dhcp, LocalDNS* services) {
  return ensureFirst(
      dhcp, services, [&](const std::vector<std::string>& fromDHCP, const std::vector<std::string>& current) {
        return OrderDNSServers(local, resolvePrimaryServers(local, primaries, fromDHCP, current), fromDHCP);
      });
}

ServicesChanged platformEnsurePrimaryDNSFirst(const std::vector<std::string>& primaries, DHCP* dhcp,
                                              LocalDNS* services) {
  return ensureFirst(
      dhcp, services, [&](const std::vector<std::string>& fromDHCP, const std::vector<std::string>& current) {
        // Only the literal loopback address is taken off the service's own
        // servers here; the local server is left out of the order entirely.
        return OrderDNSServers("", resolvePrimaryServers("127.0.0.1", primaries, fromDHCP, current), fromDHCP);
      });
}

Result<void> platformRemoveLocalDNSFirst(std::string_view local, DHCP* dhcp, LocalDNS* services) {
  if (dhcp == nullptr || services == nullptr) return {};
  for (const NetworkService& svc : services->ListActiveServices()) {
    std::vector<std::string> current = dhcp->SystemDNSServers(svc.Name);
    // Only services whose first server is the local one are touched; a local server further down
    // the list stays where it is.
    if (current.empty() || current.front() != local) continue;
    // When the local server was the only entry, the service goes back to DHCP, because setting an
    // empty list is rejected.
    Result<void> changed = current.size() == 1
                               ? dhcp->RestoreDHCPDNS(svc.Name)
                               : dhcp->SetSystemDNSServers(svc.Name, {current.begin() + 1, current.end()});
    if (!changed) return changed;
  }
  return {};
}

Result<void> platformRestoreDHCPDNSAll(DHCP* dhcp, LocalDNS* services) {
  if (dhcp == nullptr || services == nullptr) return {};
  for (const NetworkService& svc : services->ListActiveServices()) {
    // Every active service is restored whatever its current list, and the first failure stops the
    // pass.
    if (auto restored = dhcp->RestoreDHCPDNS(svc.Name); !restored) return restored;
  }
  return {};
}

ServicesChanged EnsureLocalDNSFirst(const brand::Config* cfg, const std::vector<std::string>& primaries,
                                    const platform::DarwinTools& tools) {
  if (!usesLocalServer(cfg)) return {};
  darwinDHCP dhcp(tools);
  darwinLocalDNS services(tools);
  return platformEnsureLocalDNSFirst(cfg->LocalDNSAddress(), primaries, &dhcp, &services);
}

ServicesChanged EnsurePrimaryDNSFirst(const brand::Config* cfg, const std::vector<std::string>& primaries,
                                      const platform::DarwinTools& tools) {
  // Only local_dns.enabled is needed here, not an address, since the local server is not part of
  // this order.
  if (cfg == nullptr || !cfg->local_dns.enabled) return {};
  darwinDHCP dhcp(tools);
  darwinLocalDNS services(tools);
  return platformEnsurePrimaryDNSFirst(primaries, &dhcp, &services);
}

Result<void> RemoveLocalDNSFirst(const brand::Config* cfg, const platform::DarwinTools& tools) {
  if (!usesLocalServer(cfg)) return {};
  darwinDHCP dhcp(tools);
  darwinLocalDNS services(tools);
  return platformRemoveLocalDNSFirst(cfg->LocalDNSAddress(), &dhcp, &services);
}

Result<void> RestoreDHCPDNSAll(const brand::Config* cfg, const platform::DarwinTools& tools) {
  // Any non-null config is enough; local DNS need not be enabled.
  if (cfg == nullptr) return {};
  darwinDHCP dhcp(tools);
  darwinLocalDNS services(tools);
  return platformRestoreDHCPDNSAll(&dhcp, &services);
}

}  // namespace vntl::network
