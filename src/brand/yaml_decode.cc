#include "brand/yaml_decode.h"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "common/quote.h"

namespace vntl::brand {

namespace {

// The tag a plain scalar resolves to, for error messages.
std::string ScalarTag(const YAML::Node& n);

std::optional<int64_t> ParseInt(std::string text) {
  std::erase(text, '_');
  int base = 10;
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.starts_with("0x")) base = 16, digits.remove_prefix(2);
  else if (digits.starts_with("0o")) base = 8, digits.remove_prefix(2);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

std::optional<bool> ParseBool(const std::string& text) {
  static const char* kTrue[] = {"true", "True", "TRUE", "y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
  static const char* kFalse[] = {"false", "False", "FALSE", "n", "N", "no", "No", "NO", "off", "Off", "OFF"};
  for (const char* t : kTrue) if (text == t) return true;
  for (const char* f : kFalse) if (text == f) return false;
  return std::nullopt;
}

std::string ScalarTag(const YAML::Node& n) {
  if (n.IsSequence()) return "!!seq";
  if (n.IsMap()) return "!!map";
  if (n.Tag() == "!") return "!!str";  // quoted
  const std::string& v = n.Scalar();
  if (ParseInt(v)) return "!!int";
  if (v == "true" || v == "false" || v == "True" || v == "False" || v == "TRUE" || v == "FALSE") return "!!bool";
  return "!!str";
}

// Decoder records the first type error; later calls do nothing.
class Decoder {
 public:
  void Field(const YAML::Node& map, const char* key, std::string* out) {
    With(map, key, [&](const YAML::Node& n) {
      if (!n.IsScalar()) return Mismatch(n, "string");
      *out = n.Scalar();
    });
  }
  void Field(const YAML::Node& map, const char* key, bool* out) {
    With(map, key, [&](const YAML::Node& n) {
      auto v = n.IsScalar() && n.Tag() != "!" ? ParseBool(n.Scalar()) : std::nullopt;
      if (!v) return Mismatch(n, "bool");
      *out = *v;
    });
  }
  void Field(const YAML::Node& map, const char* key, int64_t* out) {
    With(map, key, [&](const YAML::Node& n) {
      auto v = n.IsScalar() && n.Tag() != "!" ? ParseInt(n.Scalar()) : std::nullopt;
      if (!v) return Mismatch(n, "int");
      *out = *v;
    });
  }
  void Field(const YAML::Node& map, const char* key, std::vector<std::string>* out) {
    With(map, key, [&](const YAML::Node& n) {
      if (!n.IsSequence()) return Mismatch(n, "[]string");
      out->clear();
      for (const YAML::Node& item : n) {
        if (item.IsNull()) {
          out->emplace_back();
        } else if (item.IsScalar()) {
          out->push_back(item.Scalar());
        } else {
          return Mismatch(item, "string");
        }
      }
    });
  }
  void Field(const YAML::Node& map, const char* key, std::map<std::string, bool>* out) {
    With(map, key, [&](const YAML::Node& n) {
      if (!n.IsMap()) return Mismatch(n, "map[string]bool");
      if (!UniqueKeys(n)) return;
      for (const auto& kv : n) {
        std::optional<bool> v;
        if (kv.second.IsNull()) {
          v = false;
        } else if (kv.second.IsScalar() && kv.second.Tag() != "!") {
          v = ParseBool(kv.second.Scalar());
        }
        if (!kv.first.IsScalar() || !v) return Mismatch(kv.second, "bool");
        (*out)[kv.first.Scalar()] = *v;
      }
    });
  }
  // A nested section: `decode` is called with the section's node when the
  // key holds a mapping.
  template <typename Fn>
  void Section(const YAML::Node& map, const char* key, const char* type, Fn decode) {
    With(map, key, [&](const YAML::Node& n) {
      if (!n.IsMap()) return Mismatch(n, type);
      if (UniqueKeys(n)) decode(n);
    });
  }

  // A mapping that repeats a key is malformed: yaml-cpp keeps the first,
  // other readers the last. Records the error for the first repeat and
  // returns whether there was none. Keys compare by their text, so a
  // quoted and a plain spelling of one key are the same key.
  bool UniqueKeys(const YAML::Node& map) {
    if (error_) return false;
    std::unordered_map<std::string, int> lines;
    for (const auto& kv : map) {
      if (!kv.first.IsScalar()) continue;
      const int line = kv.first.Mark().line + 1;
      auto [seen, fresh] = lines.emplace(kv.first.Scalar(), line);
      if (!fresh) {
        error_ = Error(fmt::format("yaml: line {}: mapping key {} already defined at line {}", line,
                                   common::Quote(kv.first.Scalar()), seen->second));
        return false;
      }
    }
    return true;
  }

  const std::optional<Error>& error() const { return error_; }
  void Mismatch(const YAML::Node& n, std::string_view type) {
    if (error_) return;
    std::string shown = n.IsScalar() ? "`" + n.Scalar() + "`" : "";
    error_ = Error(fmt::format("yaml: line {}: cannot unmarshal {}{} into {}", n.Mark().line + 1,
                              ScalarTag(n), shown.empty() ? "" : " " + shown, type));
  }

 private:
  template <typename Fn>
  void With(const YAML::Node& map, const char* key, Fn fn) {
    if (error_) return;
    const YAML::Node n = map[key];
    if (!n.IsDefined() || n.IsNull()) return;
    fn(n);
  }

  std::optional<Error> error_;
};

void DecodePathSet(Decoder& d, const YAML::Node& n, PathSet* p) {
  d.Field(n, "vntl_configfile_path", &p->vntl_configfile_path);
  d.Field(n, "dns_binary", &p->dns_binary);
  d.Field(n, "agent_binary", &p->agent_binary);
  d.Field(n, "brand_file", &p->brand_file);
  d.Field(n, "state_file", &p->state_file);
}

void DecodeSections(Decoder& d, const YAML::Node& root, Config* c) {
  d.Section(root, "product", "brand.Product", [&](const YAML::Node& n) {
    d.Field(n, "name", &c->product.name);
    d.Field(n, "display_name", &c->product.display_name);
  });
  d.Section(root, "branding", "brand.Branding", [&](const YAML::Node& n) {
    d.Field(n, "logo_tray_idle", &c->branding.logo_tray_idle);
    d.Field(n, "logo_tray_active", &c->branding.logo_tray_active);
    d.Field(n, "logo_tray_disabled", &c->branding.logo_tray_disabled);
    d.Field(n, "logo_tray_warning", &c->branding.logo_tray_warning);
    d.Field(n, "logo_installer", &c->branding.logo_installer);
  });
  d.Section(root, "presentation", "brand.Presentation", [&](const YAML::Node& n) {
    d.Field(n, "tray_tooltip", &c->presentation.tray_tooltip);
    d.Field(n, "tray_menu_title", &c->presentation.tray_menu_title);
    d.Field(n, "tray_menu_title_turbo", &c->presentation.tray_menu_title_turbo);
    d.Field(n, "about_text", &c->presentation.about_text);
    d.Field(n, "installer_welcome", &c->presentation.installer_welcome);
  });
  d.Section(root, "paths", "brand.PlatformPaths", [&](const YAML::Node& n) {
    d.Section(n, "darwin", "brand.PathSet", [&](const YAML::Node& p) { DecodePathSet(d, p, &c->paths.darwin); });
    d.Section(n, "linux", "brand.PathSet", [&](const YAML::Node& p) { DecodePathSet(d, p, &c->paths.linux); });
    d.Section(n, "windows", "brand.PathSet", [&](const YAML::Node& p) { DecodePathSet(d, p, &c->paths.windows); });
  });
  d.Section(root, "subscription", "brand.Subscription",
            [&](const YAML::Node& n) { d.Field(n, "features", &c->subscription.features); });
  d.Section(root, "expired_behavior", "brand.ExpiredBehavior",
            [&](const YAML::Node& n) { d.Field(n, "remote_hosts", &c->expired_behavior.remote_hosts); });
  d.Section(root, "billing", "brand.Billing", [&](const YAML::Node& n) { d.Field(n, "store_host", &c->billing.store_host); });
  d.Section(root, "network_monitor", "brand.NetworkMonitor", [&](const YAML::Node& n) {
    NetworkMonitor& m = c->network_monitor;
    d.Field(n, "enabled", &m.enabled);
    d.Field(n, "heartbeat_interval_sec", &m.heartbeat_interval_sec);
    d.Field(n, "flash_interval_ms", &m.flash_interval_ms);
    d.Field(n, "captive_probe_url", &m.captive_probe_url);
    d.Field(n, "auto_open_help", &m.auto_open_help);
    d.Field(n, "help_html_path", &m.help_html_path);
    d.Field(n, "captive_portal_escape", &m.captive_portal_escape);
    d.Field(n, "use_dhcp_nameservers", &m.use_dhcp_nameservers);
  });
  d.Section(root, "dns_cache", "brand.DNSCache", [&](const YAML::Node& n) {
    DNSCache& k = c->dns_cache;
    d.Field(n, "enabled", &k.enabled);
    d.Field(n, "file_path", &k.file_path);
    d.Field(n, "max_entries", &k.max_entries);
    d.Field(n, "renew_interval_sec", &k.renew_interval_sec);
    d.Field(n, "renew_before_expiry_sec", &k.renew_before_expiry_sec);
    d.Field(n, "max_stale_sec", &k.max_stale_sec);
    d.Field(n, "lookup_timeout_sec", &k.lookup_timeout_sec);
    d.Field(n, "warm_local_on_load", &k.warm_local_on_load);
    d.Field(n, "capture_queries", &k.capture_queries);
    d.Field(n, "query_log_path", &k.query_log_path);
    d.Field(n, "fast_host_limit", &k.fast_host_limit);
    d.Field(n, "local_resolver", &k.local_resolver);
    d.Field(n, "renew_concurrency", &k.renew_concurrency);
  });
  d.Section(root, "local_dns", "brand.LocalDNS", [&](const YAML::Node& n) {
    d.Field(n, "enabled", &c->local_dns.enabled);
    d.Field(n, "address", &c->local_dns.address);
  });
  d.Section(root, "tray", "brand.Tray", [&](const YAML::Node& n) {
    d.Field(n, "enabled", &c->tray.enabled);
    d.Field(n, "platforms", &c->tray.platforms);
    d.Field(n, "reload_interval_sec", &c->tray.reload_interval_sec);
    d.Section(n, "menu", "brand.TrayMenu", [&](const YAML::Node& m) {
      d.Field(m, "show_enable_toggle", &c->tray.menu.show_enable_toggle);
      d.Field(m, "show_subscription_options", &c->tray.menu.show_subscription_options);
    });
  });
  d.Section(root, "vntl_config", "brand.VNTLConfig", [&](const YAML::Node& n) {
    d.Field(n, "listen", &c->vntl_config.listen);
    d.Field(n, "template_active", &c->vntl_config.template_active);
    d.Field(n, "template_disabled", &c->vntl_config.template_disabled);
    d.Field(n, "template_captive", &c->vntl_config.template_captive);
  });
}

}  // namespace

Result<void> decodeConfig(const std::string& text, Config* cfg) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return Failf("yaml: line {}: {}", e.mark.line + 1, e.msg);
  }
  if (!root.IsDefined() || root.IsNull()) return {};
  Decoder d;
  if (!root.IsMap()) {
    d.Mismatch(root, "brand.Config");
  } else {
    try {
      if (d.UniqueKeys(root)) DecodeSections(d, root, cfg);
    } catch (const YAML::Exception& e) {
      return Failf("yaml: line {}: {}", e.mark.line + 1, e.msg);
    }
  }
  if (d.error()) return std::unexpected(*d.error());
  return {};
}

}  // namespace vntl::brand
