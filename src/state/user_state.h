#ifndef VNTL_STATE_USER_STATE_H_
#define VNTL_STATE_USER_STATE_H_

#include <map>
#include <string>
#include <string_view>

#include "brand/config.h"
#include "common/error.h"
#include "common/time.h"

// What the user chose from the menu (on/off, feature switches, a pause),
// kept in a small JSON file, and the agent's mode derived from it. The
// functions keep no state; the controller owns the one UserState and
// reads and changes it under its lock.
namespace vntl::state {

// A running pause; the zero Until means none is set.
struct TempDisable {
  Time Until;

  // True while Until is set and now is before it; at the exact end time
  // the pause is over.
  bool IsActive(Time now) const;
  // Time left while active, else zero.
  Duration Remaining(Time now) const;
  // Replaces any running pause with one ending at now + d.
  void Start(Duration d, Time now);
  void Clear();
  // Clears a pause that has run out; returns whether it changed anything.
  bool Sync(Time now);
};

struct UserState {
  bool Enabled = true;
  std::map<std::string, bool> FeatureOverrides;
  state::TempDisable TempDisable;
};

// The agent's mode. Compute gives kActive or kDisabled; kCaptive is the
// mode the server's configuration is rendered in while the portal escape
// holds the network's resolvers, and is never stored in Runtime.
enum class Mode { kActive, kDisabled, kCaptive };

// "active", "disabled" or "captive": the name the server's templates are
// chosen by.
std::string_view ModeName(Mode mode);

// The features the system itself knows. Feature maps stay keyed by name:
// the brand may list others, which are carried through to the templates.
enum class Feature { kLocalCache, kLogQueries, kReadyEndpoint, kHealthEndpoint, kCustomForwarders };
inline constexpr Feature kKnownFeatures[] = {Feature::kLocalCache, Feature::kLogQueries, Feature::kReadyEndpoint,
                                             Feature::kHealthEndpoint, Feature::kCustomForwarders};

// The feature's name in brand.yaml, the user state file and the templates
// ("local_cache", ...).
std::string FeatureName(Feature feature);

// Computed on every refresh.
struct Runtime {
  bool UserEnabled = true;
  state::Mode Mode = state::Mode::kActive;  // kActive or kDisabled
};

// Never fails: a missing or unreadable file gives the defaults, invalid
// JSON leaves them untouched and a member of the wrong type is skipped.
UserState LoadUser(const std::string& path);
// Writes the record atomically (mode 0600), creating the folder (0755).
Result<void> SaveUser(const std::string& path, const UserState& user);
// The file's bytes for a record: two-space indent, keys in fixed order,
// a final line feed.
std::string EncodeUser(const UserState& user);

bool IsVNTLActive(Time now, const UserState& user);
Runtime Compute(const brand::Config& cfg, Time now, const UserState& user);
// The brand's features with the user's overrides of known features (those
// the brand lists and the system's own: local_cache, log_queries,
// ready_endpoint, health_endpoint, custom_forwarders) laid over them; geoip
// and dnssec never take effect. Overrides of other names stay in the record (and the file)
// as they are but take no effect, so any number of them costs nothing
// beyond their loading and saving.
std::map<std::string, bool> EffectiveFeatures(const brand::Config& cfg, const UserState& user);
// Whether a feature map has `name` switched on; a missing name is off.
bool FeatureOn(const std::map<std::string, bool>& features, const std::string& name);
bool FeatureOn(const std::map<std::string, bool>& features, Feature feature);
// Whether the local cache is in effect.
bool IsTurboActive(const brand::Config& cfg, Mode mode,
                   const std::map<std::string, bool>& features, Time now, const UserState& user);

}  // namespace vntl::state

#endif  // VNTL_STATE_USER_STATE_H_
