/*
 * Turns loaded brand settings into concrete file paths, the store URL, the local DNS address and
 * tray icons. Brand asset paths go through resolveSafe and must stay under baseDir; user-facing
 * paths go through PathSet::Expand. A refused or blank path comes back as "" rather than an error,
 * so callers must treat "" as unavailable. Defaults fall back to layout::SupportRoot(os), so os
 * and baseDir must be set first, as LoadFor does.
 */
#include "brand/config.h"
#include "common/path.h"
#include "common/strings.h"
#include "layout/layout.h"
#include "safe/paths.h"

namespace vntl::brand {

// The expansion error is dropped, so "" means either blank input or a refused path.
std::string PathSet::Expand(std::string_view path) const {
  Result<std::string> expanded = safe::ExpandPathBounded(path);
  return expanded ? *expanded : "";
}

// A blank path succeeds with "" instead of being refused, so an unset icon resolves to nothing.
Result<std::string> Config::resolveSafe(std::string_view path) const {
  if (common::TrimSpace(path).empty()) return std::string();
  return safe::PathUnderBase(baseDir, path);
}

std::string Config::Resolve(std::string_view path) const {
  Result<std::string> resolved = resolveSafe(path);
  return resolved ? *resolved : "";
}

std::string Config::LocalDNSAddress() const {
  if (!local_dns.address.empty()) return local_dns.address;
  return localDNSAddressFromListen(vntl_config.listen);
}

// Any PathSet would do for the override, since Expand uses none of its members. Examples:
// "/var/x/state.json" gives /var/x, while "state.json" has Dir "." and falls back to the support
// root.
std::string Config::DNSCachePath(std::string_view state_file) const {
  if (!dns_cache.file_path.empty()) return paths.darwin.Expand(dns_cache.file_path);
  std::string dir = common::TrimSpace(state_file).empty() ? "" : common::Dir(state_file);
  if (dir.empty() || dir == ".") dir = layout::SupportRoot(os);
  return common::Join({dir, "dns-cache.lru.json"});
}

// Follows the cache file's folder, including an overridden cache path.
std::string Config::DNSCacheWarmHostsPath(std::string_view state_file) const {
  return common::Join({common::Dir(DNSCachePath(state_file)), "dns-cache-warm.hosts"});
}

std::string Config::DNSCacheQueryLogPath(const PathSet&) const {
  if (!dns_cache.query_log_path.empty()) return paths.darwin.Expand(dns_cache.query_log_path);
  return common::Join({layout::SupportRoot(os), "logs", "dns-queries.log"});
}

std::string Config::NetworkHelpPath(const PathSet&) const {
  if (!network_monitor.help_html_path.empty()) return paths.darwin.Expand(network_monitor.help_html_path);
  return common::Join({layout::SupportRoot(os), "help", "network.html"});
}

std::string Config::StoreBaseURL() const {
  // Trimmed as the trust rules trim it, so a blank host is the built-in one.
  std::string_view host = common::TrimSpace(billing.store_host);
  if (host.ends_with('/')) host.remove_suffix(1);
  if (host.empty()) host = kDefaultStoreHost;
  return "https://" + std::string(host);
}

// Any other state, such as "captive", gets the idle icon.
std::string Config::TrayIconFor(std::string_view state) const {
  if (state == "active") return Resolve(branding.logo_tray_active);
  if (state == "disabled") return Resolve(branding.logo_tray_disabled);
  if (state == "warning") return Resolve(branding.logo_tray_warning);
  return Resolve(branding.logo_tray_idle);
}

bool Config::TrayEnabledOnPlatform() const {
  if (!tray.enabled) return false;
  for (const std::string& p : tray.platforms) {
    if (p == common::OSName(os)) return true;
  }
  return false;
}

}  // namespace vntl::brand
