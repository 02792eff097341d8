#include "state/user_state.h"

#include <nlohmann/json.hpp>

#include "common/file.h"
#include "common/strings.h"
#include "safe/atomic_write.h"

namespace vntl::state {

using nlohmann::ordered_json;

bool TempDisable::IsActive(Time now) const { return !Until.IsZero() && now.Before(Until); }

Duration TempDisable::Remaining(Time now) const { return IsActive(now) ? Until.Sub(now) : Duration::zero(); }

void TempDisable::Start(Duration d, Time now) { Until = now.Add(d); }

void TempDisable::Clear() { Until = Time(); }

bool TempDisable::Sync(Time now) {
  if (Until.IsZero() || now.Before(Until)) return false;
  Clear();
  return true;
}

namespace {

// Members are matched as JSON decoding into a record usually does: the
// exact key, or failing that one that differs only in letter case. A
// later duplicate wins.
ordered_json::const_iterator Member(const ordered_json& obj, std::string_view key) {
  auto found = obj.end();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key() == key) return it;
    if (common::EqualFold(it.key(), key)) found = it;
  }
  return found;
}

void DecodeTempDisable(const ordered_json& obj, TempDisable& out) {
  auto until = Member(obj, "until");
  if (until == obj.end() || !until->is_string()) return;
  Result<Time> t = Time::Parse(until->get<std::string>());
  if (t) out.Until = *t;
}

// The members of each top-level object whose key reads "feature_overrides"
// in any letter case, kept out of the document: an ordered document finds
// each new key by a linear search, so a file with half a million switches
// would take hours to read. Later duplicates win, as in the document.
class OverridesReader {
 public:
  // The parser's callback: true keeps the event's element in the document.
  bool operator()(int depth, nlohmann::detail::parse_event_t event, ordered_json& parsed) {
    using Event = nlohmann::detail::parse_event_t;
    if (depth == 1 && event == Event::key) {
      top_ = parsed.get<std::string>();
      inside_ = false;
      if (common::EqualFold(top_, "feature_overrides")) overrides_[top_].clear();  // a later duplicate wins
      return true;
    }
    if (depth == 1 && event == Event::object_start) inside_ = common::EqualFold(top_, "feature_overrides");
    if (depth == 1 && event == Event::object_end) inside_ = false;
    if (!inside_ || depth != 2) return true;
    if (event == Event::key) {
      key_ = parsed.get<std::string>();
      return false;
    }
    if (event == Event::value && parsed.is_boolean()) overrides_[top_][key_] = parsed.get<bool>();
    return false;
  }

  // The switches found under one top-level key.
  std::map<std::string, bool> Take(const std::string& top) { return std::move(overrides_[top]); }

 private:
  std::string top_, key_;
  bool inside_ = false;
  std::map<std::string, std::map<std::string, bool>> overrides_;
};

// Each member of the wrong type is skipped; the others are still taken.
void Decode(const ordered_json& obj, OverridesReader& overrides, UserState& user) {
  if (auto v = Member(obj, "enabled"); v != obj.end() && v->is_boolean()) user.Enabled = v->get<bool>();
  if (auto v = Member(obj, "feature_overrides"); v != obj.end()) {
    if (v->is_null()) user.FeatureOverrides.clear();
    if (v->is_object()) {
      for (auto& [name, on] : overrides.Take(v.key())) user.FeatureOverrides[name] = on;
    }
  }
  if (auto v = Member(obj, "temp_disable"); v != obj.end() && v->is_object()) {
    DecodeTempDisable(*v, user.TempDisable);
  }
}

}  // namespace

UserState LoadUser(const std::string& path) {
  UserState user;
  if (path.empty()) return user;
  Result<std::string> text = common::ReadFile(path);
  if (!text) return user;
  OverridesReader overrides;
  ordered_json j = ordered_json::parse(
      *text, [&overrides](int depth, nlohmann::detail::parse_event_t event,
                          ordered_json& parsed) { return overrides(depth, event, parsed); },
      /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return user;
  Decode(j, overrides, user);
  return user;
}

std::string EncodeUser(const UserState& user) {
  ordered_json j = ordered_json::object();
  j["enabled"] = user.Enabled;
  // A std::map, so the keys come out sorted.
  if (!user.FeatureOverrides.empty()) j["feature_overrides"] = user.FeatureOverrides;
  j["temp_disable"] = ordered_json{{"until", user.TempDisable.Until.Format()}};
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// Written whole through a temporary file: a crash mid-write must not leave
// a torn file that the next start would read as "no choices made".
Result<void> SaveUser(const std::string& path, const UserState& user) {
  if (path.empty()) return Fail("save user state: empty path");
  // AtomicWrite creates the missing folders (0755).
  return safe::AtomicWrite(path, EncodeUser(user), 0600);
}

bool IsVNTLActive(Time now, const UserState& user) {
  return user.Enabled && !user.TempDisable.IsActive(now);
}

std::string_view ModeName(Mode mode) {
  switch (mode) {
    case Mode::kActive:
      return "active";
    case Mode::kDisabled:
      return "disabled";
    case Mode::kCaptive:
      return "captive";
  }
  return "active";
}

std::string FeatureName(Feature feature) {
  switch (feature) {
    case Feature::kLocalCache:
      return "local_cache";
    case Feature::kLogQueries:
      return "log_queries";
    case Feature::kReadyEndpoint:
      return "ready_endpoint";
    case Feature::kHealthEndpoint:
      return "health_endpoint";
    case Feature::kCustomForwarders:
      return "custom_forwarders";
  }
  return "";
}

Runtime Compute(const brand::Config&, Time now, const UserState& user) {
  return Runtime{.UserEnabled = user.Enabled, .Mode = IsVNTLActive(now, user) ? Mode::kActive : Mode::kDisabled};
}

std::map<std::string, bool> EffectiveFeatures(const brand::Config& cfg, const UserState& user) {
  std::map<std::string, bool> features = cfg.subscription.features;
  // Each known name is looked up among the overrides, rather than the
  // overrides walked: a file with a million unknown names costs nothing here.
  auto lay = [&](const std::string& name) {
    if (auto it = user.FeatureOverrides.find(name); it != user.FeatureOverrides.end()) features[name] = it->second;
  };
  for (Feature known : kKnownFeatures) lay(FeatureName(known));
  for (const auto& [name, on] : cfg.subscription.features) lay(name);
  features.erase("geoip");
  features.erase("dnssec");
  return features;
}

bool FeatureOn(const std::map<std::string, bool>& features, const std::string& name) {
  auto it = features.find(name);
  return it != features.end() && it->second;
}

bool FeatureOn(const std::map<std::string, bool>& features, Feature feature) {
  return FeatureOn(features, FeatureName(feature));
}

bool IsTurboActive(const brand::Config& cfg, Mode mode, const std::map<std::string, bool>& features, Time now,
                   const UserState& user) {
  return IsVNTLActive(now, user) && mode == Mode::kActive && cfg.local_dns.enabled && cfg.dns_cache.enabled &&
         FeatureOn(features, Feature::kLocalCache);
}

}  // namespace vntl::state
