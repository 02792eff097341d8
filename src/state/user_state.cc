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
const ordered_json* Member(const ordered_json& obj, std::string_view key) {
  const ordered_json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key() == key) return &it.value();
    if (common::EqualFold(it.key(), key)) found = &it.value();
  }
  return found;
}

void DecodeTempDisable(const ordered_json& obj, TempDisable& out) {
  const ordered_json* until = Member(obj, "until");
  if (until == nullptr || !until->is_string()) return;
  Result<Time> t = Time::Parse(until->get<std::string>());
  if (t) out.Until = *t;
}

// Each member of the wrong type is skipped; the others are still taken.
void Decode(const ordered_json& obj, UserState& user) {
  if (const ordered_json* v = Member(obj, "enabled"); v && v->is_boolean()) user.Enabled = v->get<bool>();
  if (const ordered_json* v = Member(obj, "feature_overrides"); v) {
    if (v->is_null()) user.FeatureOverrides.clear();
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        if (it.value().is_boolean()) user.FeatureOverrides[it.key()] = it.value().get<bool>();
      }
    }
  }
  if (const ordered_json* v = Member(obj, "temp_disable"); v && v->is_object()) {
    DecodeTempDisable(*v, user.TempDisable);
  }
}

}  // namespace

UserState LoadUser(const std::string& path) {
  UserState user;
  if (path.empty()) return user;
  Result<std::string> text = common::ReadFile(path);
  if (!text) return user;
  ordered_json j = ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return user;
  Decode(j, user);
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

Runtime Compute(const brand::Config&, Time now, const UserState& user) {
  return Runtime{.UserEnabled = user.Enabled, .Mode = IsVNTLActive(now, user) ? "active" : "disabled"};
}

std::map<std::string, bool> EffectiveFeatures(const brand::Config& cfg, const UserState& user) {
  std::map<std::string, bool> features = cfg.subscription.features;
  for (const auto& [name, on] : user.FeatureOverrides) features[name] = on;
  features.erase("geoip");
  features.erase("dnssec");
  return features;
}

bool IsTurboActive(const brand::Config& cfg, std::string_view mode, const std::map<std::string, bool>& features,
                   Time now, const UserState& user) {
  auto cache = features.find("local_cache");
  return IsVNTLActive(now, user) && mode == "active" && cfg.local_dns.enabled && cfg.dns_cache.enabled &&
         cache != features.end() && cache->second;
}

}  // namespace vntl::state
