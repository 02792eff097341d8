#include "brand/load.h"

#include <algorithm>

#include "brand/bundle.h"
#include "brand/trust.h"
#include "brand/yaml_decode.h"
#include "common/file.h"
#include "common/hostport.h"
#include "common/path.h"
#include "common/strings.h"
#include "layout/layout.h"
#include "obf/obf.h"
#include "platform/ip_addr.h"

namespace vntl::brand {

std::string localDNSAddressFromListen(std::string_view listen) {
  std::string_view value = common::TrimSpace(listen);
  if (value.empty() || value.starts_with('.')) return "127.0.0.1";
  Result<common::HostPort> hp = common::SplitHostPort(value);
  if (!hp) return platform::IPAddr::Parse(value) ? std::string(value) : "127.0.0.1";
  const std::string& host = hp->host;
  if (host.empty() || host == "." || host == "0.0.0.0" || host == "::") return "127.0.0.1";
  return host;
}

namespace {

// A duration setting: the default when 0 or less, at most `ceiling`. The cap
// keeps a huge value from overflowing when it becomes nanoseconds (a period
// of 0 or less then), and a week is far past any useful interval, time-out
// or stale limit; it also fits a poll time-out in int milliseconds.
void duration(int64_t* value, int64_t fallback, int64_t ceiling) {
  if (*value <= 0) *value = fallback;
  *value = std::min(*value, ceiling);
}

void seconds(int64_t* value, int64_t fallback) { duration(value, fallback, kMaxDurationSec); }

}  // namespace

void fillDefaults(Config* c) {
  seconds(&c->tray.reload_interval_sec, 30);
  if (c->expired_behavior.remote_hosts.empty()) c->expired_behavior.remote_hosts = {"1.1.1.1", "8.8.8.8"};
  // subscription.features: an absent mapping is already the empty mapping.
  NetworkMonitor& m = c->network_monitor;
  seconds(&m.heartbeat_interval_sec, 5);
  duration(&m.flash_interval_ms, 500, kMaxDurationSec * 1000);
  if (m.captive_probe_url.empty()) m.captive_probe_url = kDefaultCaptiveProbeURL;
  DNSCache& k = c->dns_cache;
  if (k.max_entries <= 0) k.max_entries = 4096;
  seconds(&k.renew_interval_sec, 30);
  seconds(&k.renew_before_expiry_sec, 60);
  seconds(&k.max_stale_sec, 86400);
  seconds(&k.lookup_timeout_sec, 4);
  if (k.renew_concurrency <= 0) k.renew_concurrency = kDefaultRenewConcurrency;
  k.renew_concurrency = std::min(k.renew_concurrency, kMaxRenewConcurrency);
  if (k.local_resolver.empty()) k.local_resolver = "127.0.0.1:53";
  if (c->local_dns.address.empty()) c->local_dns.address = localDNSAddressFromListen(c->vntl_config.listen);
  if (c->presentation.tray_menu_title.empty()) c->presentation.tray_menu_title = "VNTL";
  if (c->os == common::OS::kLinux) fillLinuxPaths(&c->paths.linux);
}

void fillLinuxPaths(PathSet* p) {
  // The state folder is the XDG one as the environment has it now, so the
  // defaults are absolute paths.
  const std::string support = layout::SupportRoot(common::OS::kLinux);
  if (common::TrimSpace(p->vntl_configfile_path).empty()) {
    p->vntl_configfile_path = common::Join({support, "VNTLConfigfile"});
  }
  if (common::TrimSpace(p->state_file).empty()) p->state_file = common::Join({support, "state.json"});
  if (common::TrimSpace(p->dns_binary).empty()) p->dns_binary = obf::D(obf::kDNSServerExecutableName);
  if (common::TrimSpace(p->agent_binary).empty()) p->agent_binary = obf::D(obf::kAgentExecutableName);
}

void normalizeInstalledPaths(Config* c, const std::string& executable) {
  std::string dir = obf::D(obf::kInstalledExecutablesDir);
  PathSet* set = &c->paths.darwin;
  if (c->os == common::OS::kLinux) {
    // The product's programs are installed side by side in one of
    // layout::LinuxProgramFolders, so a bare name means the folder of the
    // running agent. The trust rules still decide whether that folder may
    // hold executables.
    auto resolved = common::EvalSymlinks(executable);
    dir = resolved ? common::Dir(*resolved) : "";
    set = &c->paths.linux;
  }
  for (std::string* p : {&set->dns_binary, &set->agent_binary}) {
    std::string v = common::TrimSpaceCopy(*p);
    if (!v.empty() && !v.starts_with('/')) v = common::Join({dir, common::Base(v)});
    *p = v;
  }
}

Result<Config> LoadFor(const std::string& path, const std::string& executable, common::OS os) {
  Result<std::string> text = common::ReadFile(path);
  if (!text) return FailWrap("read brand config", text.error());
  Config cfg;
  if (Result<void> ok = decodeConfig(*text, &cfg); !ok) return FailWrap("parse brand config", ok.error());
  cfg.baseDir = common::Dir(path);
  cfg.os = os;
  fillDefaults(&cfg);
  // App bundles exist only on macOS.
  const std::string bundle = os == common::OS::kDarwin ? BundleRootFor(executable) : "";
  applyBundlePaths(&cfg, bundle);
  normalizeInstalledPaths(&cfg, executable);
  if (Result<void> ok = enforceTrustedConfig(&cfg, path, bundle); !ok) return std::unexpected(ok.error());
  return cfg;
}

Result<Config> Load(const std::string& path) { return LoadFor(path, ExecutablePath(), common::HostOS()); }

}  // namespace vntl::brand
