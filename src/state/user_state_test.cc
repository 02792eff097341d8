#include "state/user_state.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <utility>

#include <gtest/gtest.h>

#include "common/file.h"
#include "testing/temp_dir.h"

namespace vntl::state {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

const Time kNow = Time::Unix(1'700'000'000).WithOffset(3600);

struct LoadCase {
  const char* name;
  const char* content;  // nullptr: no file
  bool enabled;
  std::map<std::string, bool> overrides;
  Time until;
};

TEST(LoadUser, Table) {
  const LoadCase cases[] = {
      {"no file", nullptr, true, {}, Time()},
      {"only enabled", R"({"enabled": false})", false, {}, Time()},
      {"syntax error", R"({"enabled": false,)", true, {}, Time()},
      {"not an object", R"([false])", true, {}, Time()},
      {"wrong type skipped, rest taken", R"({"enabled": "no", "feature_overrides": {"local_cache": false}})", true,
       {{"local_cache", false}}, Time()},
      {"null overrides", R"({"enabled": false, "feature_overrides": null})", false, {}, Time()},
      {"non-flag override entry skipped", R"({"feature_overrides": {"a": true, "b": "x", "c": null}})", true,
       {{"a", true}}, Time()},
      {"pause read back", R"({"temp_disable": {"until": "2023-11-14T23:28:20+01:00"}})", true, {},
       Time::Unix(1'700'000'900)},
      {"bad time keeps no pause", R"({"temp_disable": {"until": "tomorrow"}})", true, {}, Time()},
      {"key letter case", R"({"Enabled": false})", false, {}, Time()},
      {"unknown members ignored", R"({"colour": "blue", "enabled": false})", false, {}, Time()},
      {"later duplicate switch and member win",
       R"({"feature_overrides": {"a": true}, "feature_overrides": {"b": true, "b": false, "n": {"x": true}}})", true,
       {{"b", false}}, Time()},
      {"overrides key letter case, exact key first",
       R"({"Feature_Overrides": {"a": true}, "feature_overrides": {"c": true}, "FEATURE_OVERRIDES": {"d": true}})",
       true, {{"c", true}}, Time()},
      {"overrides of the wrong type", R"({"feature_overrides": [true], "enabled": false})", false, {}, Time()},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::string path = dir.Path("state.json");
    if (c.content != nullptr) dir.WriteFile("state.json", c.content);
    UserState user = LoadUser(path);
    EXPECT_EQ(user.Enabled, c.enabled);
    EXPECT_EQ(user.FeatureOverrides, c.overrides);
    EXPECT_EQ(user.TempDisable.Until, c.until);
  }
}

TEST(LoadUser, EmptyPathGivesDefaults) {
  UserState user = LoadUser("");
  EXPECT_TRUE(user.Enabled);
  EXPECT_TRUE(IsVNTLActive(kNow, user));
}

TEST(SaveUser, FormatModesAndRoundTrip) {
  testing::TempDir dir;
  std::string path = dir.Path("new/folder/state.json");
  UserState user;
  user.Enabled = false;
  user.FeatureOverrides = {{"log_queries", true}, {"local_cache", false}};
  user.TempDisable.Start(minutes(15), kNow);
  ASSERT_TRUE(SaveUser(path, user));

  EXPECT_EQ(*common::ReadFile(path),
            "{\n"
            "  \"enabled\": false,\n"
            "  \"feature_overrides\": {\n"
            "    \"local_cache\": false,\n"
            "    \"log_queries\": true\n"
            "  },\n"
            "  \"temp_disable\": {\n"
            "    \"until\": \"2023-11-14T23:28:20+01:00\"\n"
            "  }\n"
            "}\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(dir.Path("new/folder").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0700, 0700u);

  UserState back = LoadUser(path);
  EXPECT_EQ(back.Enabled, user.Enabled);
  EXPECT_EQ(back.FeatureOverrides, user.FeatureOverrides);
  EXPECT_EQ(back.TempDisable.Until, user.TempDisable.Until);
  EXPECT_EQ(EncodeUser(back), EncodeUser(user));
}

TEST(SaveUser, EmptyOverridesOmittedAndZeroPauseWritten) {
  EXPECT_EQ(EncodeUser(UserState{}),
            "{\n"
            "  \"enabled\": true,\n"
            "  \"temp_disable\": {\n"
            "    \"until\": \"0001-01-01T00:00:00Z\"\n"
            "  }\n"
            "}\n");
}

TEST(SaveUser, ReplacesWholeFileAndLeavesNoTemporary) {
  testing::TempDir dir;
  std::string path = dir.WriteFile("state.json", std::string(10000, 'x'), 0644);
  ASSERT_TRUE(SaveUser(path, UserState{}));
  EXPECT_EQ(*common::ReadFile(path), EncodeUser(UserState{}));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  auto entries = std::filesystem::directory_iterator(dir.path());
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
}

TEST(SaveUser, UnwritableFolderIsAnError) {
  testing::TempDir dir;
  dir.WriteFile("file", "");
  EXPECT_FALSE(SaveUser(dir.Path("file/state.json"), UserState{}));
  EXPECT_FALSE(SaveUser("", UserState{}));
}

TEST(TempDisable, Lifecycle) {
  TempDisable p;
  EXPECT_FALSE(p.IsActive(kNow));
  EXPECT_EQ(p.Remaining(kNow), Duration::zero());
  EXPECT_FALSE(p.Sync(kNow));

  p.Start(minutes(15), kNow);
  p.Start(hours(1), kNow.Add(minutes(5)));  // replaced, not extended
  EXPECT_EQ(p.Until, kNow.Add(minutes(65)));
  EXPECT_TRUE(p.IsActive(kNow.Add(minutes(64))));
  EXPECT_EQ(p.Remaining(kNow.Add(minutes(60))), minutes(5));
  EXPECT_FALSE(p.Sync(kNow.Add(minutes(64))));

  Time end = kNow.Add(minutes(65));
  EXPECT_FALSE(p.IsActive(end));  // over at the exact end
  EXPECT_EQ(p.Remaining(end), Duration::zero());
  EXPECT_TRUE(p.Sync(end));
  EXPECT_TRUE(p.Until.IsZero());
  EXPECT_FALSE(p.Sync(end));
}

TEST(Mode, ActiveOnlyWhenEnabledAndNotPaused) {
  brand::Config cfg;
  UserState user;
  EXPECT_EQ(Compute(cfg, kNow, user).Mode, Mode::kActive);
  user.TempDisable.Start(minutes(1), kNow);
  EXPECT_EQ(Compute(cfg, kNow, user).Mode, Mode::kDisabled);
  EXPECT_EQ(Compute(cfg, kNow.Add(minutes(2)), user).Mode, Mode::kActive);  // ran out
  user.Enabled = false;
  Runtime rt = Compute(cfg, kNow.Add(minutes(2)), user);
  EXPECT_EQ(rt.Mode, Mode::kDisabled);
  EXPECT_FALSE(rt.UserEnabled);
}

// The names are what brand.yaml, the user state file and the server's
// templates spell; they must never drift from the enums.
TEST(Names, ModesAndFeaturesKeepTheirText) {
  EXPECT_EQ(ModeName(Mode::kActive), "active");
  EXPECT_EQ(ModeName(Mode::kDisabled), "disabled");
  EXPECT_EQ(ModeName(Mode::kCaptive), "captive");
  const std::pair<Feature, const char*> features[] = {
      {Feature::kLocalCache, "local_cache"},         {Feature::kLogQueries, "log_queries"},
      {Feature::kReadyEndpoint, "ready_endpoint"},   {Feature::kHealthEndpoint, "health_endpoint"},
      {Feature::kCustomForwarders, "custom_forwarders"},
  };
  for (const auto& [feature, name] : features) {
    EXPECT_EQ(FeatureName(feature), name);
    // An override of every known feature takes effect though the brand
    // does not list it.
    UserState user;
    user.FeatureOverrides[name] = true;
    EXPECT_TRUE(FeatureOn(EffectiveFeatures(brand::Config(), user), feature)) << name;
  }
}

TEST(EffectiveFeatures, OverridesLaidOverBrandWithoutIgnoredNames) {
  brand::Config cfg;
  cfg.subscription.features = {{"local_cache", true}, {"geoip", true}, {"log_queries", false}};
  UserState user;
  user.FeatureOverrides = {{"local_cache", false}, {"dnssec", true}, {"custom_forwarders", true}};
  std::map<std::string, bool> want = {{"custom_forwarders", true}, {"local_cache", false}, {"log_queries", false}};
  EXPECT_EQ(EffectiveFeatures(cfg, user), want);
  EXPECT_EQ(cfg.subscription.features.size(), 3u);  // the brand's map is not changed

  // Names neither the brand nor the system knows stay in the record but
  // take no effect.
  user.FeatureOverrides["made_up"] = true;
  user.FeatureOverrides["ready_endpoint"] = true;
  want["ready_endpoint"] = true;
  EXPECT_EQ(EffectiveFeatures(cfg, user), want);
  EXPECT_EQ(user.FeatureOverrides.count("made_up"), 1u);
}

TEST(IsTurboActive, Table) {
  struct Case {
    const char* name;
    bool local_dns, cache, local_cache_feature, has_feature, enabled;
    Mode mode;
    bool want;
  };
  const Case cases[] = {
      {"all on", true, true, true, true, true, Mode::kActive, true},
      {"captive mode", true, true, true, true, true, Mode::kCaptive, false},
      {"local server off", false, true, true, true, true, Mode::kActive, false},
      {"cache off", true, false, true, true, true, Mode::kActive, false},
      {"feature off", true, true, false, true, true, Mode::kActive, false},
      {"feature absent", true, true, false, false, true, Mode::kActive, false},
      {"switched off", true, true, true, true, false, Mode::kActive, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    brand::Config cfg;
    cfg.local_dns.enabled = c.local_dns;
    cfg.dns_cache.enabled = c.cache;
    std::map<std::string, bool> features;
    if (c.has_feature) features["local_cache"] = c.local_cache_feature;
    UserState user;
    user.Enabled = c.enabled;
    EXPECT_EQ(IsTurboActive(cfg, c.mode, features, kNow, user), c.want);
  }
}

}  // namespace
}  // namespace vntl::state
