#include "dravikfile/render.h"

#include "common/file.h"
#include "common/mutex.h"
#include "common/path.h"
#include "dravikfile/forwarders.h"
#include "dravikfile/local_names.h"
#include "gotmpl/template.h"
#include "safe/resolvers.h"

namespace vntl::dravikfile {
namespace {

constexpr std::string_view kCaptive = "captive";

bool FeatureOn(const std::map<std::string, bool>& features, const std::string& name) {
  auto it = features.find(name);
  return it != features.end() && it->second;
}

// The template path of the mode's key; "" when not usable.
std::string TemplatePath(const brand::Config& cfg, std::string_view mode) {
  const std::string& key = mode == "disabled"  ? cfg.vntl_config.template_disabled
                           : mode == kCaptive ? cfg.vntl_config.template_captive
                                              : cfg.vntl_config.template_active;
  return cfg.Resolve(key);
}

// The parsed form of each template file last read, kept while its text
// stays the same: the refresh cycle renders on every tick and parsing was
// a third of its work. At most one per template path, so three in all.
class ParsedTemplates {
 public:
  Result<gotmpl::Template> Get(const std::string& path, std::string text) {
    {
      common::MutexLock lock(mu_);
      auto it = byPath_.find(path);
      if (it != byPath_.end() && it->second.text == text) return it->second.tmpl;
    }
    // Parsed outside the lock; two threads that parse the same text at
    // once both keep a correct result.
    Result<gotmpl::Template> parsed = gotmpl::Template::Parse(common::Base(path), text);
    if (!parsed) return parsed;
    common::MutexLock lock(mu_);
    byPath_.insert_or_assign(path, Parsed{std::move(text), *parsed});
    return parsed;
  }

 private:
  struct Parsed {
    std::string text;
    gotmpl::Template tmpl;
  };
  common::Mutex mu_;
  std::map<std::string, Parsed> byPath_ GUARDED_BY(mu_);
};

ParsedTemplates& parsedTemplates() {
  static ParsedTemplates* templates = new ParsedTemplates;  // never destroyed: renders may run at exit
  return *templates;
}

}  // namespace

gotmpl::Value Data::ToValue() const {
  using gotmpl::Value;
  return Value::Struct("dravikfile.Data", {
                                              {"Listen", Value::String(Listen)},
                                              {"RemoteHosts", Value::StringList(RemoteHosts)},
                                              {"ForwardUpstreams", Value::StringList(ForwardUpstreams)},
                                              {"Features", Value::BoolMap(Features)},
                                              {"DNSCacheEnabled", Value::Bool(DNSCacheEnabled)},
                                              {"DNSCacheCapture", Value::Bool(DNSCacheCapture)},
                                              {"WarmHostsPath", Value::String(WarmHostsPath)},
                                              {"QueryLogPath", Value::String(QueryLogPath)},
                                              {"UseDNSOverTLS", Value::Bool(UseDNSOverTLS)},
                                              {"LocalZones", Value::StringList(LocalZones)},
                                          });
}

const std::vector<std::string>& DefaultForwarders() {
  static const std::vector<std::string> kDefaults = {"1.1.1.1", "8.8.8.8", "9.9.9.9"};
  return kDefaults;
}

Result<Data> BuildData(const brand::Config& cfg, std::string_view mode,
                       const std::map<std::string, bool>& features,
                       const std::vector<std::string>& escapeForwarders) {
  if (mode != "disabled" && mode != kCaptive) mode = "active";
  const bool captive = mode == kCaptive;
  Data d;
  d.Listen = cfg.vntl_config.listen;
  d.Features = features;
  const bool localCache = FeatureOn(features, "local_cache");
  d.DNSCacheEnabled = cfg.dns_cache.enabled && localCache;
  d.DNSCacheCapture = cfg.dns_cache.enabled && cfg.dns_cache.capture_queries && localCache;
  const brand::PathSet paths = cfg.PathsForPlatform();
  if (d.DNSCacheEnabled) d.WarmHostsPath = cfg.DNSCacheWarmHostsPath(paths.Expand(paths.state_file));
  // The server writes the log where the agent reads it: the server cannot
  // work out the agent's folders on its own.
  d.QueryLogPath = cfg.DNSCacheQueryLogPath(paths);
  // The brand's list is the forwarder list in every mode; an escape's own
  // resolvers replace it. Private addresses pass only in captive mode.
  std::vector<std::string> hosts =
      escapeForwarders.empty() ? cfg.expired_behavior.remote_hosts : escapeForwarders;
  d.RemoteHosts = safe::FilterResolverIPs(hosts, captive);
  if (d.RemoteHosts.empty() &&
      (captive || (mode == "active" && !FeatureOn(features, "custom_forwarders")))) {
    d.RemoteHosts = DefaultForwarders();
  }
  d.UseDNSOverTLS = !captive;
  d.LocalZones = LocalZones();
  auto upstreams = FormatForwardUpstreams(d.RemoteHosts, captive);
  if (!upstreams) return Fail(upstreams.error());
  d.ForwardUpstreams = std::move(*upstreams);
  return d;
}

Result<std::string> Render(const brand::Config& cfg, std::string_view mode,
                           const std::map<std::string, bool>& features,
                           const std::vector<std::string>& escapeForwarders) {
  if (mode != "disabled" && mode != kCaptive) mode = "active";
  const std::string path = TemplatePath(cfg, mode);
  if (path.empty()) return Fail("template path is not configured");
  auto text = common::ReadFile(path);
  if (!text) return FailWrap("read template " + path, text.error());
  auto tmpl = parsedTemplates().Get(path, std::move(*text));
  if (!tmpl) return Fail(tmpl.error());
  auto data = BuildData(cfg, mode, features, escapeForwarders);
  if (!data) return Fail(data.error());
  return tmpl->Execute(data->ToValue());
}

}  // namespace vntl::dravikfile
