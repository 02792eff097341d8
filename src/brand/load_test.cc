/*
 * Exercises brand config loading at three depths. Decoded runs only decodeConfig and fillDefaults,
 * so default and cap cases need no executables that pass the trust rules. LoadMac and LoadFor run
 * the whole load against a temporary home from BrandHome, whose HOME override lasts as long as the
 * object. The remaining cases call localDNSAddressFromListen, normalizeInstalledPaths and
 * TrayEnabledOnPlatform directly. The Linux case sets HOME and XDG_STATE_HOME itself through
 * ScopedEnv, so the state folder is computed from them at load time.
 */
#include "brand/load.h"

#include <gtest/gtest.h>

#include "brand/test_fixture.h"
#include "brand/yaml_decode.h"

namespace vntl::brand {
namespace {

// A decode failure is only a non-fatal expectation. The partly decoded Config still gets defaults
// and is returned, so the calling test's own checks may fail as well.
Config Decoded(const std::string& yaml) {
  Config cfg;
  Result<void> ok = decodeConfig(yaml, &cfg);
  EXPECT_TRUE(ok.has_value()) << ok.error().message();
  fillDefaults(&cfg);
  return cfg;
}

// An empty document leaves every member default-constructed, so each value here comes from
// fillDefaults. local_dns.address is loopback because listen is empty. tray.enabled and
// fast_host_limit get no default there and stay false and 0.
TEST(LoadTest, EmptyFileGetsEveryDefault) {
  Config c = Decoded("");
  EXPECT_EQ(c.tray.reload_interval_sec, 30);
  EXPECT_EQ(c.expired_behavior.remote_hosts, (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));
  EXPECT_TRUE(c.subscription.features.empty());
  EXPECT_EQ(c.network_monitor.heartbeat_interval_sec, 5);
  EXPECT_EQ(c.network_monitor.flash_interval_ms, 500);
  EXPECT_EQ(c.network_monitor.captive_probe_url, "http://captive.apple.com/hotspot-detect.html");
  EXPECT_EQ(c.dns_cache.max_entries, 4096);
  EXPECT_EQ(c.dns_cache.renew_interval_sec, 30);
  EXPECT_EQ(c.dns_cache.renew_before_expiry_sec, 60);
  EXPECT_EQ(c.dns_cache.max_stale_sec, 86400);
  EXPECT_EQ(c.dns_cache.lookup_timeout_sec, 4);
  EXPECT_EQ(c.dns_cache.renew_concurrency, 512);
  EXPECT_EQ(c.dns_cache.local_resolver, "127.0.0.1:53");
  EXPECT_EQ(c.local_dns.address, "127.0.0.1");
  EXPECT_EQ(c.presentation.tray_menu_title, "VNTL");
  EXPECT_FALSE(c.tray.enabled);
  EXPECT_EQ(c.dns_cache.fast_host_limit, 0);
}

// -5 and 0 count as absent and are replaced, while 10 is positive and below the cap, so it stays.
// An empty remote_hosts list is treated like a missing one. An explicit local_dns address skips
// the derivation from listen.
TEST(LoadTest, OutOfRangeAndEmptyValuesAreReplaced) {
  Config c = Decoded(
      "tray: {reload_interval_sec: -5}\n"
      "dns_cache: {max_entries: 0, renew_interval_sec: 10}\n"
      "expired_behavior: {remote_hosts: []}\n"
      "local_dns: {address: 10.0.0.53}\n");
  EXPECT_EQ(c.tray.reload_interval_sec, 30);
  EXPECT_EQ(c.dns_cache.max_entries, 4096);
  EXPECT_EQ(c.dns_cache.renew_interval_sec, 10);
  EXPECT_EQ(c.expired_behavior.remote_hosts, (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));
  EXPECT_EQ(c.local_dns.address, "10.0.0.53");
}

// A huge duration once became a period of 0 or less in nanoseconds; past
// the ceiling every duration setting acts as the ceiling.
TEST(LoadTest, DurationsAreCappedAtOneWeek) {
  // Written out independently of kMaxDurationSec (604800 seconds), so a change to the constant
  // shows up here.
  const int64_t week = 7 * 24 * 3600;
  struct Case {
    const char* value;
    int64_t wantSec;
  } cases[] = {
      {"36028797018963968", week},
      {"9223372036854775807", week},
      {"604801", week},
      {"604800", week},
      {"604799", week - 1},
  };
  // Each value goes to all six second-valued keys at once. 36028797018963968 is 2^55, whose
  // product with 10^9 overflows int64, and the largest int64 fails the same way. 604801 and 604800
  // both end at the ceiling through std::min, and 604799 shows that smaller values pass unchanged.
  for (const Case& c : cases) {
    const std::string v = c.value;
    Config cfg = Decoded("tray: {reload_interval_sec: " + v + "}\n" +
                         "network_monitor: {heartbeat_interval_sec: " + v + "}\n" +
                         "dns_cache: {renew_interval_sec: " + v + ", renew_before_expiry_sec: " + v +
                         ", max_stale_sec: " + v + ", lookup_timeout_sec: " + v + "}\n");
    EXPECT_EQ(cfg.tray.reload_interval_sec, c.wantSec) << v;
    EXPECT_EQ(cfg.network_monitor.heartbeat_interval_sec, c.wantSec) << v;
    EXPECT_EQ(cfg.dns_cache.renew_interval_sec, c.wantSec) << v;
    EXPECT_EQ(cfg.dns_cache.renew_before_expiry_sec, c.wantSec) << v;
    EXPECT_EQ(cfg.dns_cache.max_stale_sec, c.wantSec) << v;
    EXPECT_EQ(cfg.dns_cache.lookup_timeout_sec, c.wantSec) << v;
  }
  // Milliseconds have the same ceiling, in their unit.
  EXPECT_EQ(Decoded("network_monitor: {flash_interval_ms: 9223372036854775807}").network_monitor.flash_interval_ms,
            week * 1000);
  // The millisecond ceiling is 604800 * 1000 = 604800000, so 604799999, one below it, is kept.
  EXPECT_EQ(Decoded("network_monitor: {flash_interval_ms: 604799999}").network_monitor.flash_interval_ms,
            week * 1000 - 1);
}

// Unknown keys are skipped at any depth, including a nested list under product. "no" and "yes"
// decode as booleans, and 0x100 decodes as 256. Being positive, 256 survives fillDefaults.
TEST(LoadTest, ReadsEveryKindOfValueAndIgnoresUnknownKeys) {
  Config c = Decoded(
      "extra: 1\n"
      "product: {display_name: Vantrel, extra: {deep: [1, 2]}}\n"
      "subscription:\n  features:\n    local_cache: true\n    log_queries: no\n"
      "tray:\n  enabled: true\n  platforms: [darwin, windows]\n  menu: {show_enable_toggle: yes}\n"
      "dns_cache: {max_entries: 0x100, fast_host_limit: 2}\n"
      "vntl_config: {listen: '127.0.0.1:53', template_active: t/active}\n");
  EXPECT_EQ(c.product.display_name, "Vantrel");
  EXPECT_EQ(c.subscription.features, (std::map<std::string, bool>{{"local_cache", true}, {"log_queries", false}}));
  EXPECT_TRUE(c.tray.enabled);
  EXPECT_EQ(c.tray.platforms, (std::vector<std::string>{"darwin", "windows"}));
  EXPECT_TRUE(c.tray.menu.show_enable_toggle);
  EXPECT_EQ(c.dns_cache.max_entries, 256);
  EXPECT_EQ(c.dns_cache.fast_host_limit, 2);
  EXPECT_EQ(c.vntl_config.template_active, "t/active");
}

// Each document goes through the full load, so the "parse brand config: " prefix comes from
// LoadFor and the rest of the message from decodeConfig. Duplicate keys are refused at every
// level, in flow mappings too, and also when one copy of the key is quoted.
TEST(LoadTest, ReadAndParseErrorsAreWrapped) {
  BrandHome home;
  struct Case {
    std::string yaml;
    std::string want;
  } cases[] = {
      {"dns_cache:\n  max_entries: many\n",
       "parse brand config: yaml: line 2: cannot unmarshal !!str `many` into int"},
      {"tray:\n  enabled: 3\n", "parse brand config: yaml: line 2: cannot unmarshal !!int `3` into bool"},
      {"tray:\n  platforms: darwin\n",
       "parse brand config: yaml: line 2: cannot unmarshal !!str `darwin` into []string"},
      {"product: [a]\n", "parse brand config: yaml: line 1: cannot unmarshal !!seq into brand.Product"},
      {"just text\n", "parse brand config: yaml: line 1: cannot unmarshal !!str `just text` into brand.Config"},
      // Readers disagree on which of two equal keys wins: refused everywhere.
      {"tray: {enabled: true}\ntray: {enabled: false}\n",
       "parse brand config: yaml: line 2: mapping key \"tray\" already defined at line 1"},
      {"dns_cache:\n  max_entries: 1\n  enabled: true\n  max_entries: 2\n",
       "parse brand config: yaml: line 4: mapping key \"max_entries\" already defined at line 2"},
      {"paths:\n  darwin: {dns_binary: /a, \"dns_binary\": /b}\n",
       "parse brand config: yaml: line 2: mapping key \"dns_binary\" already defined at line 2"},
      {"subscription:\n  features:\n    local_cache: true\n    local_cache: false\n",
       "parse brand config: yaml: line 4: mapping key \"local_cache\" already defined at line 3"},
      {"tray:\n  menu: {show_enable_toggle: yes, show_enable_toggle: no}\n",
       "parse brand config: yaml: line 2: mapping key \"show_enable_toggle\" already defined at line 2"},
  };
  for (const Case& c : cases) {
    auto cfg = LoadMac(home.dir().WriteFile("b.yaml", c.yaml));
    ASSERT_FALSE(cfg.has_value()) << c.yaml;
    EXPECT_EQ(cfg.error().message(), c.want);
  }
  // The flow sequence is never closed. Only the prefix is pinned, not the line the reader reports.
  auto malformed = LoadMac(home.dir().WriteFile("m.yaml", "a: [1, 2\n"));
  ASSERT_FALSE(malformed.has_value());
  EXPECT_TRUE(malformed.error().message().starts_with("parse brand config: yaml: line ")) << malformed.error().message();

  // A missing file fails in ReadFile before any decoding, so the message carries the read prefix
  // instead.
  std::string missing = home.dir().Path("none.yaml");
  EXPECT_EQ(LoadMac(missing).error().message(), "read brand config: open " + missing + ": no such file or directory");
}

// The empty file decodes and gets its defaults, but no executables are named, so the trust rules
// refuse it. Their message is returned unwrapped, without a prefix.
TEST(LoadTest, EmptyFileIsRefusedForItsMissingServer) {
  BrandHome home;
  EXPECT_EQ(LoadMac(home.dir().WriteFile("b.yaml", "")).error().message(), "executable path is not configured");
}

TEST(LoadTest, LocalAddressFromListen) {
  struct Case {
    const char* listen;
    const char* want;
  } cases[] = {
      {"", "127.0.0.1"},           {".:53", "127.0.0.1"},          {"192.168.1.5:5353", "192.168.1.5"},
      {"0.0.0.0:53", "127.0.0.1"}, {"[::]:53", "127.0.0.1"},       {"[::1]:53", "::1"},
      {"::1", "::1"},              {"localhost", "127.0.0.1"},     {"localhost:53", "localhost"},
      {" 10.1.1.1 ", "10.1.1.1"},  {":53", "127.0.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(localDNSAddressFromListen(c.listen), c.want) << c.listen;
}

// The executable argument defaults to "" and a default Config uses the darwin set. The relative
// value is trimmed, and only its base name is joined to the installed-executables directory, so
// "bin/" is dropped. The absolute agent path is left as it is.
TEST(LoadTest, RelativeExecutablesMoveToTheInstalledDirectory) {
  Config c;
  c.paths.darwin.dns_binary = " bin/vantrel-dns ";
  c.paths.darwin.agent_binary = "/opt/agent";
  normalizeInstalledPaths(&c);
  EXPECT_EQ(c.paths.darwin.dns_binary, "/usr/local/bin/vantrel-dns");
  EXPECT_EQ(c.paths.darwin.agent_binary, "/opt/agent");
}

// fillDefaults leaves a non-empty remote_hosts list alone. The full load then keeps only the
// trimmed public address, dropping the private one. BaseDir is the folder holding the brand file.
TEST(LoadTest, ValidFileLoadsWithPrunedForwarders) {
  BrandHome home;
  std::string path = home.WriteBrand(
      "product: {display_name: Vantrel}\n"
      "expired_behavior: {remote_hosts: [192.168.1.1, ' 9.9.9.9 ']}\n"
      "network_monitor: {captive_probe_url: 'http://captive.invalid/hotspot-detect.html'}\n"
      "vntl_config: {template_active: vntl_config.template_active}\n");
  Result<Config> cfg = LoadMac(path);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->expired_behavior.remote_hosts, (std::vector<std::string>{"9.9.9.9"}));
  EXPECT_EQ(cfg->BaseDir(), home.support());
}

// The trust rules let a blank or padded store host pass; the store URL must
// then use the built-in host or the trimmed one, not refuse to start.
TEST(LoadTest, BlankStoreHostSelectsTheBuiltInHost) {
  // Both forms load successfully; StoreBaseURL trims the host and falls back to the built-in host
  // when nothing is left.
  BrandHome home;
  const struct {
    const char* host;
    const char* want;
  } cases[] = {{"'   '", "https://store.vantrel.com"}, {"' shop.example.com '", "https://shop.example.com"}};
  for (const auto& c : cases) {
    Result<Config> cfg = LoadMac(home.WriteBrand(std::string("billing: {store_host: ") + c.host + "}\n"));
    ASSERT_TRUE(cfg.has_value()) << c.host << ": " << cfg.error().message();
    EXPECT_EQ(cfg->StoreBaseURL(), c.want);
  }
}

// An app bundle holding a copy of an executable at Contents/MacOS/VantrelAgent.
struct Bundle {
  // All three files under Contents/MacOS are created executable (0755). brand.yaml starts empty,
  // and the test rewrites it in place.
  explicit Bundle(const testing::TempDir& dir) {
    root = dir.MakeDir("Vantrel.app");
    exe = dir.WriteFile("Vantrel.app/Contents/MacOS/VantrelAgent", "x", 0755);
    dir.WriteFile("Vantrel.app/Contents/MacOS/Vantrel", "x", 0755);
    dir.WriteFile("Vantrel.app/Contents/MacOS/dns", "x", 0755);
    brand = dir.WriteFile("Vantrel.app/Contents/Resources/brand.yaml", "");
  }
  std::string root, exe, brand;
};

// With darwin and an executable inside the bundle, the bundle root is found. The relative bin/dns
// is then reduced to its base name inside Contents/MacOS, and the agent path becomes the running
// executable.
TEST(LoadTest, BundlePathsPointIntoTheBundle) {
  BrandHome home;
  Bundle b(home.dir());
  const std::string macos = b.root + "/Contents/MacOS";
  home.dir().WriteFile("Vantrel.app/Contents/Resources/brand.yaml", "paths: {darwin: {dns_binary: bin/dns}}\n");
  Result<Config> cfg = LoadFor(b.brand, b.exe, common::OS::kDarwin);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->paths.darwin.dns_binary, macos + "/dns");
  EXPECT_EQ(cfg->paths.darwin.agent_binary, macos + "/VantrelAgent");
  EXPECT_EQ(cfg->paths.darwin.brand_file, b.root + "/Contents/Resources/brand.yaml");
  EXPECT_EQ(cfg->BaseDir(), b.root + "/Contents/Resources");

  // With the bundled file emptied, the load sets dns_binary to Contents/MacOS/Vantrel.
  home.dir().WriteFile("Vantrel.app/Contents/Resources/brand.yaml", "");
  cfg = LoadFor(b.brand, b.exe, common::OS::kDarwin);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->paths.darwin.dns_binary, macos + "/Vantrel");

  // Read from elsewhere while running from the bundle: refused.
  std::string other = home.WriteBrand("");
  // The bundle check compares where the file really lives. A brand file outside the bundle is
  // refused, while a link resolving to the bundle's own file passes.
  EXPECT_EQ(LoadFor(other, b.exe, common::OS::kDarwin).error().message(),
            "refusing non-bundled brand config while running from app bundle");
  // Through a link that resolves to the bundle's own file: accepted.
  std::string link = home.dir().Symlink(b.brand, "linked-brand.yaml");
  EXPECT_TRUE(LoadFor(link, b.exe, common::OS::kDarwin).has_value());
}

// On Linux the linux path set is used with XDG defaults, bare executable
// names are looked up beside the running agent and only system folders may
// hold executables. /usr/bin/true and /usr/bin/env stand in for installed
// programs.
TEST(LoadTest, LinuxPathSetWithXDGDefaults) {
  // HOME points at a temporary folder, so the default XDG state folder is
  // HOME/.local/state/vantrel. In the first case the darwin set names /nowhere paths, showing that
  // it is ignored on Linux. Bare names are joined to /usr/bin, the resolved folder of
  // /usr/bin/env. With no linux section, fillLinuxPaths supplies default names, which fail under
  // the "executable: " error. The last two cases show that the home folder may not hold
  // executables and that the macOS support folder is not a trusted data location on Linux.
  testing::TempDir dir;
  const std::string home = dir.path();
  testing::ScopedEnv home_env("HOME", home.c_str());
  const std::string state = home + "/.local/state/vantrel";
  struct Case {
    const char* name;
    std::string paths;  // the paths section
    const char* xdg_state;
    const char* executable;
    std::string want_error, want_state, want_conf, want_dns;
  };
  const std::string mac = "  darwin: {dns_binary: /nowhere/dns, state_file: /nowhere/state.json}\n";
  const Case cases[] = {
      {"defaults", "  linux: {dns_binary: /usr/bin/true, agent_binary: /usr/bin/env}\n" + mac, "", "/usr/bin/env", "",
       state + "/state.json", state + "/VNTLConfigfile", "/usr/bin/true"},
      {"XDG state folder", "  linux: {dns_binary: /usr/bin/true, agent_binary: /usr/bin/env}\n", "/xdg/st", "/usr/bin/env",
       "", "/xdg/st/vantrel/state.json", "/xdg/st/vantrel/VNTLConfigfile", "/usr/bin/true"},
      {"tilde paths", "  linux: {dns_binary: /usr/bin/true, agent_binary: /usr/bin/env, "
                      "state_file: ~/.local/state/vantrel/s.json}\n", "", "/usr/bin/env", "",
       state + "/s.json", state + "/VNTLConfigfile", "/usr/bin/true"},
      {"bare names beside the agent", "  linux: {dns_binary: true, agent_binary: env}\n", "", "/usr/bin/env", "",
       state + "/state.json", state + "/VNTLConfigfile", "/usr/bin/true"},
      {"default names beside the agent", "", "", "/usr/bin/env",
       "executable: ", "", "", ""},
      {"user folder holds no executables", "  linux: {dns_binary: " + home + "/bin/dns, agent_binary: /usr/bin/env}\n", "",
       "/usr/bin/env", "executable outside allowed locations", "", "", ""},
      {"macOS folder is not trusted here", "  linux: {dns_binary: /usr/bin/true, agent_binary: /usr/bin/env, "
                                           "state_file: ~/Library/Application Support/Vantrel/state.json}\n",
       "", "/usr/bin/env", "invalid data path in brand config: path outside trusted locations", "", "", ""},
  };
  // The file really exists and is executable, so the refusal in the home-folder case comes from
  // its location.
  dir.WriteFile("bin/dns", "#!/bin/sh\n", 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expectations show that an empty XDG_STATE_HOME falls back to the HOME-based state
    // folder.
    testing::ScopedEnv xdg("XDG_STATE_HOME", c.xdg_state);
    // Every case rewrites the same brand file in the user's config folder.
    std::string path = dir.WriteFile(".config/vantrel/brand.yaml", "paths:\n" + c.paths);
    Result<Config> cfg = LoadFor(path, c.executable, common::OS::kLinux);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(cfg.has_value());
      EXPECT_TRUE(cfg.error().message().starts_with(c.want_error)) << cfg.error().message();
      continue;
    }
    ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
    // PathsForPlatform returns the linux set because the load stored os as Linux. Expand resolves
    // a leading ~ against HOME.
    const PathSet p = cfg->PathsForPlatform();
    EXPECT_EQ(p.Expand(p.state_file), c.want_state);
    EXPECT_EQ(p.Expand(p.vntl_configfile_path), c.want_conf);
    EXPECT_EQ(p.dns_binary, c.want_dns);
    // With no dns_cache.file_path set, the cache file sits beside the expanded state file.
    EXPECT_EQ(cfg->DNSCachePath(p.Expand(p.state_file)), common::Dir(c.want_state) + "/dns-cache.lru.json");
  }
}

// Each platform entry must equal OSName(os) exactly. A default Config matches "darwin", "Linux"
// never matches, and "linux" matches once os is Linux.
TEST(LoadTest, TrayPlatformNamesTheRunningSystem) {
  Config c;
  c.tray.enabled = true;
  c.tray.platforms = {"darwin"};
  EXPECT_TRUE(c.TrayEnabledOnPlatform());
  c.os = common::OS::kLinux;
  EXPECT_FALSE(c.TrayEnabledOnPlatform());
  c.tray.platforms = {"Linux", "darwin", "linux"};
  EXPECT_TRUE(c.TrayEnabledOnPlatform());
}

}  // namespace
}  // namespace vntl::brand
