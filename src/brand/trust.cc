#include "brand/trust.h"

#include "common/path.h"
#include "common/strings.h"
#include "layout/layout.h"
#include "platform/ip_addr.h"
#include "safe/executable.h"
#include "safe/names.h"
#include "safe/rebind.h"
#include "safe/paths.h"
#include "safe/resolvers.h"
#include "safe/url.h"

namespace vntl::brand {

namespace {

std::string ResolvedOrClean(const std::string& path) {
  auto resolved = common::EvalSymlinks(path);
  return resolved ? *resolved : common::Clean(path);
}

Result<void> validateBundleRule(const std::string& path, const std::string& bundle_root) {
  if (bundle_root.empty()) return {};
  if (ResolvedOrClean(path) != trustedBrandPath(bundle_root)) {
    return Fail("refusing non-bundled brand config while running from app bundle");
  }
  return {};
}

}  // namespace

std::string trustedBrandPath(const std::string& bundle_root) {
  if (bundle_root.empty()) return "";
  return ResolvedOrClean(common::Join({layout::BundleResources(bundle_root), "brand.yaml"}));
}

std::vector<std::string> allowedExecutableRoots(const std::string& bundle_root, common::OS os) {
  std::vector<std::string> extras;
  if (!bundle_root.empty()) extras.push_back(layout::BundleExecutables(bundle_root));
  return safe::AllowedExecutableRoots(extras, os);
}

std::vector<std::string> trustedDataRoots(const Config& cfg, const std::string& bundle_root) {
  // Data files may live where the server's configuration may.
  std::vector<std::string> roots = safe::DravikfileTrustedRoots(cfg.os);
  if (!cfg.baseDir.empty()) roots.push_back(common::Clean(cfg.baseDir));
  if (!bundle_root.empty()) roots.push_back(layout::BundleResources(bundle_root));
  return roots;
}

Result<void> validateExecutablePath(const std::string& value, const std::string& bundle_root, common::OS os) {
  std::string path = common::TrimSpaceCopy(value);
  if (path.empty()) return Fail("executable path is not configured");
  return safe::ValidateExecutable(path, allowedExecutableRoots(bundle_root, os));
}

Result<void> validateRemoteHosts(Config* cfg) {
  std::vector<std::string>& hosts = cfg->expired_behavior.remote_hosts;
  std::vector<std::string> kept = safe::FilterResolverIPs(hosts, false);
  if (kept.empty() && !hosts.empty()) return Fail("invalid remote DNS forwarders in brand config");
  hosts = std::move(kept);
  return {};
}

Result<void> validateStoreHost(const std::string& store_host) {
  std::string host = common::TrimSpaceCopy(store_host);
  if (host.empty()) return {};
  auto invalid = [](const char* why) { return FailWrap("invalid store_host", Error(why)); };
  if (host.find_first_of(":/@ \t\r\n") != std::string::npos) return invalid("hostname required");
  if (auto ip = platform::IPAddr::Parse(host)) {
    if (safe::IsRebindIP(*ip)) return invalid("host is not allowed");
    return {};
  }
  if (!safe::ValidDNSName(host)) return invalid("invalid hostname");
  return {};
}

// Loading checks each URL without looking its host up: name resolution is
// often down at login, and after a quit the system still points at the
// stopped local server, so a lookup here would keep the agent from ever
// starting again. The full check, lookup included, runs before each fetch.
Result<void> validateBrandURLs(const Config& cfg) {
  for (const std::string& url : {cfg.network_monitor.captive_probe_url, cfg.StoreBaseURL()}) {
    if (common::TrimSpace(url).empty()) continue;
    if (Result<void> ok = safe::ValidateHTTPURLStatic(url); !ok) {
      return FailWrap("invalid url in brand config", ok.error());
    }
  }
  return {};
}

Result<void> validateTrustedDataPaths(const Config& cfg, const std::string& bundle_root) {
  auto invalid = [](const Error& e) { return FailWrap("invalid data path in brand config", e); };
  const std::vector<std::string> roots = trustedDataRoots(cfg, bundle_root);
  const PathSet paths = cfg.PathsForPlatform();
  for (const std::string& p : {paths.state_file, paths.vntl_configfile_path,
                               cfg.dns_cache.file_path, cfg.dns_cache.query_log_path,
                               cfg.network_monitor.help_html_path}) {
    if (common::TrimSpace(p).empty()) continue;
    Result<std::string> expanded = safe::ExpandPathBounded(p);
    if (!expanded) return invalid(expanded.error());
    if (Result<void> ok = safe::PathUnderRoots(*expanded, roots); !ok) return invalid(ok.error());
  }
  for (const std::string& t : {cfg.vntl_config.template_active, cfg.vntl_config.template_disabled,
                               cfg.vntl_config.template_captive}) {
    if (common::TrimSpace(t).empty()) continue;
    if (Result<std::string> ok = safe::PathUnderBase(cfg.baseDir, t); !ok) return invalid(ok.error());
  }
  return {};
}

Result<void> enforceTrustedConfig(Config* cfg, const std::string& path, const std::string& bundle_root) {
  if (cfg == nullptr) return Fail("nil config");
  if (auto ok = validateBundleRule(path, bundle_root); !ok) return ok;
  const PathSet paths = cfg->PathsForPlatform();
  for (const std::string& exe : {paths.dns_binary, paths.agent_binary}) {
    if (auto ok = validateExecutablePath(exe, bundle_root, cfg->os); !ok) return ok;
  }
  if (auto ok = validateRemoteHosts(cfg); !ok) return ok;
  if (auto ok = validateStoreHost(cfg->billing.store_host); !ok) return ok;
  if (auto ok = validateBrandURLs(*cfg); !ok) return ok;
  return validateTrustedDataPaths(*cfg, bundle_root);
}

}  // namespace vntl::brand
