#ifndef VNTL_BRAND_CONFIG_H_
#define VNTL_BRAND_CONFIG_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/host_os.h"

namespace vntl::brand {

// The installed paths of one platform. Values may start with "~/".
struct PathSet {
  std::string vntl_configfile_path;
  std::string dns_binary;
  std::string agent_binary;
  std::string brand_file;
  std::string state_file;

  // The path trimmed, "~/" expanded under the home directory and cleaned;
  // the empty string when the expansion is refused. Uses none of the members.
  std::string Expand(std::string_view path) const;
};

struct Product {
  std::string name;
  std::string display_name;
};

struct Branding {
  std::string logo_tray_idle;
  std::string logo_tray_active;
  std::string logo_tray_disabled;
  std::string logo_tray_warning;
  std::string logo_installer;
};

struct Presentation {
  std::string tray_tooltip;
  std::string tray_menu_title;
  std::string tray_menu_title_turbo;
  std::string about_text;
  std::string installer_welcome;
};

struct PlatformPaths {
  PathSet darwin;
  PathSet linux;
  PathSet windows;  // read, never used
};

struct Subscription {
  std::map<std::string, bool> features;
};

struct ExpiredBehavior {
  std::vector<std::string> remote_hosts;
};

struct Billing {
  std::string store_host;
};

struct NetworkMonitor {
  bool enabled = false;
  int64_t heartbeat_interval_sec = 0;
  int64_t flash_interval_ms = 0;
  std::string captive_probe_url;
  bool auto_open_help = false;
  std::string help_html_path;
  bool captive_portal_escape = false;
  bool use_dhcp_nameservers = false;
};

struct DNSCache {
  bool enabled = false;
  std::string file_path;
  int64_t max_entries = 0;
  int64_t renew_interval_sec = 0;
  int64_t renew_before_expiry_sec = 0;
  int64_t max_stale_sec = 0;
  int64_t lookup_timeout_sec = 0;
  bool warm_local_on_load = false;
  bool capture_queries = false;
  std::string query_log_path;
  int64_t fast_host_limit = 0;
  std::string local_resolver;
  // How many lookups of one renewal pass may wait for their answers at
  // the same time (kDefaultRenewConcurrency when absent, at most
  // kMaxRenewConcurrency).
  int64_t renew_concurrency = 0;
};

// Lookups waiting on the kept DNS-over-TLS connections cost no thread
// each, so a pass may keep many in flight: a pass takes about one round
// trip per this many entries (4096 entries at 20 ms: 160 ms). The cap
// bounds what one pass asks of an upstream at once.
inline constexpr int64_t kDefaultRenewConcurrency = 512;
inline constexpr int64_t kMaxRenewConcurrency = 1024;

struct LocalDNS {
  bool enabled = false;
  std::string address;
};

struct TrayMenu {
  bool show_enable_toggle = false;
  bool show_subscription_options = false;
};

struct Tray {
  bool enabled = false;
  std::vector<std::string> platforms;
  int64_t reload_interval_sec = 0;
  TrayMenu menu;
};

struct VNTLConfig {
  std::string listen;
  std::string template_active;
  std::string template_disabled;
  std::string template_captive;
};

// Built-in values used when brand.yaml leaves them out.
inline constexpr std::string_view kDefaultStoreHost = "store.vantrel.com";
inline constexpr std::string_view kDefaultCaptiveProbeURL = "http://captive.apple.com/hotspot-detect.html";

// Config is the parsed brand.yaml with its defaults. Load fills it in once;
// afterwards it is read-only and shared by reference, so any thread may call
// its methods. The path methods compute their result on every call.
struct Config {
  Product product;
  Branding branding;
  Presentation presentation;
  PlatformPaths paths;
  Subscription subscription;
  ExpiredBehavior expired_behavior;
  Billing billing;
  NetworkMonitor network_monitor;
  DNSCache dns_cache;
  LocalDNS local_dns;
  Tray tray;
  VNTLConfig vntl_config;

  // The brand directory: where brand.yaml was read from, or the app
  // bundle's Contents/Resources folder.
  const std::string& BaseDir() const { return baseDir; }
  // path under the brand directory, links resolved; "" when blank or refused.
  std::string Resolve(std::string_view path) const;
  Result<std::string> resolveSafe(std::string_view path) const;
  // The path set of `os`: darwin's or linux's.
  PathSet PathsForPlatform() const { return os == common::OS::kLinux ? paths.linux : paths.darwin; }
  std::string LocalDNSAddress() const;
  std::string DNSCachePath(std::string_view state_file) const;
  std::string DNSCacheWarmHostsPath(std::string_view state_file) const;
  std::string DNSCacheQueryLogPath(const PathSet& ignored) const;
  std::string NetworkHelpPath(const PathSet& ignored) const;
  std::string StoreBaseURL() const;
  // "active", "disabled" and "warning" have icons of their own; every other
  // state name gets the idle icon.
  std::string TrayIconFor(std::string_view state) const;
  // tray.enabled, and tray.platforms holds the exact name of `os`
  // ("darwin" or "linux").
  bool TrayEnabledOnPlatform() const;

  std::string baseDir;
  // The system whose path set, folders and tray name the methods use: Load
  // sets the one it loads for; a Config built by hand is darwin's.
  common::OS os = common::OS::kDarwin;
};

// localDNSAddressFromListen derives the address written into network
// services from the server's listen value.
std::string localDNSAddressFromListen(std::string_view listen);

}  // namespace vntl::brand

#endif  // VNTL_BRAND_CONFIG_H_
