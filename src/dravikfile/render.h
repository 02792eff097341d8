#ifndef VNTL_DRAVIKFILE_RENDER_H_
#define VNTL_DRAVIKFILE_RENDER_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brand/config.h"
#include "common/error.h"
#include "gotmpl/value.h"

// Renders the DNS server's configuration for the agent's current mode from
// the brand's template of that mode.
namespace vntl::dravikfile {

// Data is what a configuration template sees, under these field names.
struct Data {
  std::string Listen;                     // vntl_config.listen, unchanged
  std::vector<std::string> RemoteHosts;   // forwarders after filtering and defaults
  std::vector<std::string> ForwardUpstreams;  // RemoteHosts in forwarder form
  std::map<std::string, bool> Features;   // the effective features
  bool DNSCacheEnabled = false;           // dns_cache.enabled and local_cache
  bool DNSCacheCapture = false;           // ... and dns_cache.capture_queries
  std::string WarmHostsPath;              // the warm hosts file while the cache is on
  std::string QueryLogPath;               // the query log the agent reads
  bool UseDNSOverTLS = false;             // every mode but "captive"
  // The zones the server answers itself and never forwards (LocalZones).
  std::vector<std::string> LocalZones;

  // The template engine's view: a struct "dravikfile.Data" with these
  // fields in this order; Features is a map[string]bool, so a missing key
  // prints "<no value>" and counts as false.
  gotmpl::Value ToValue() const;
};

// The default forwarders when filtering leaves none in "captive" mode, or
// in "active" mode without custom_forwarders.
const std::vector<std::string>& DefaultForwarders();

// Render returns the configuration text for `mode` ("active", "disabled"
// or "captive"; anything else counts as "active") with the given effective
// features. escapeForwarders, when not empty, replace the brand's forwarder
// list (the network's own resolvers during a captive-portal escape).
// Errors: "template path is not configured"; "read template %s: %w"; the
// template engine's parse or execution error unchanged; a forwarder's
// formatting error unchanged. Reads the brand's template file; keeps no
// state, so any thread may call it.
Result<std::string> Render(const brand::Config& cfg, std::string_view mode,
                           const std::map<std::string, bool>& features,
                           const std::vector<std::string>& escapeForwarders = {});

// BuildData is Render without the template: the record the template gets.
Result<Data> BuildData(const brand::Config& cfg, std::string_view mode,
                       const std::map<std::string, bool>& features,
                       const std::vector<std::string>& escapeForwarders = {});

}  // namespace vntl::dravikfile

#endif  // VNTL_DRAVIKFILE_RENDER_H_
