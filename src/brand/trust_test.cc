#include "brand/trust.h"

#include <gtest/gtest.h>

#include "brand/test_fixture.h"
#include "brand/load.h"

namespace vntl::brand {
namespace {

// Loads brand.yaml made of the fixture's paths section and `rest`; returns
// the error text, or "" when the configuration loads.
std::string LoadError(const BrandHome& home, const std::string& rest) {
  Result<Config> cfg = LoadMac(home.WriteBrand(rest));
  return cfg ? "" : cfg.error().message();
}

TEST(TrustTest, Executables) {
  BrandHome home;
  std::string missing = home.support() + "/bin/missing";
  EXPECT_EQ(validateExecutablePath("  ", "", common::OS::kDarwin).error().message(), "executable path is not configured");
  EXPECT_TRUE(validateExecutablePath(home.support() + "/bin/dns", "", common::OS::kDarwin).has_value());
  EXPECT_TRUE(validateExecutablePath(missing, "", common::OS::kDarwin).error().message().starts_with("executable: ")) << missing;
  std::string outside = home.dir().WriteFile("elsewhere/dns", "x", 0755);
  EXPECT_EQ(validateExecutablePath(outside, "", common::OS::kDarwin).error().message(), "executable outside allowed locations");
  EXPECT_EQ(validateExecutablePath(home.support() + "/bin", "", common::OS::kDarwin).error().message(), "executable path is a directory");
}

TEST(TrustTest, ExecutableRootsGainTheBundleFolder) {
  BrandHome home;
  auto plain = allowedExecutableRoots("", common::OS::kDarwin);
  auto bundled = allowedExecutableRoots("/Applications/Vantrel.app", common::OS::kDarwin);
  ASSERT_EQ(bundled.size(), plain.size() + 1);
  EXPECT_EQ(bundled.back(), "/Applications/Vantrel.app/Contents/MacOS");
  EXPECT_EQ(plain.front(), "/usr/local/bin");
}

TEST(TrustTest, Forwarders) {
  Config c;
  c.expired_behavior.remote_hosts = {"10.0.0.1", " ", "8.8.4.4"};
  ASSERT_TRUE(validateRemoteHosts(&c).has_value());
  EXPECT_EQ(c.expired_behavior.remote_hosts, (std::vector<std::string>{"8.8.4.4"}));
  c.expired_behavior.remote_hosts = {"192.168.1.1", "127.0.0.1"};
  EXPECT_EQ(validateRemoteHosts(&c).error().message(), "invalid remote DNS forwarders in brand config");
}

TEST(TrustTest, StoreHost) {
  struct Case {
    const char* host;
    const char* want;  // "" passes
  } cases[] = {
      {"", ""},
      {"  store.example.com ", ""},
      {"203.0.113.7", ""},
      {"store.example.com:443", "invalid store_host: hostname required"},
      {"user@store.example.com", "invalid store_host: hostname required"},
      {"a/b", "invalid store_host: hostname required"},
      {"127.0.0.1", "invalid store_host: host is not allowed"},
      {"10.0.0.1", "invalid store_host: host is not allowed"},
      {"bad..name", "invalid store_host: invalid hostname"},
  };
  for (const Case& c : cases) {
    auto r = validateStoreHost(c.host);
    EXPECT_EQ(r ? "" : r.error().message(), c.want) << c.host;
  }
}

TEST(TrustTest, URLsAreCheckedWithoutLookingTheHostUp) {
  BrandHome home;
  // No name resolves inside the test namespace: loading must not ask.
  EXPECT_EQ(LoadError(home, "network_monitor: {captive_probe_url: 'http://portal.invalid/hotspot-detect.html'}\n"
                            "billing: {store_host: store.invalid}\n"),
            "");
  struct Case {
    const char* yaml;
    const char* want;
  } cases[] = {
      {"network_monitor: {captive_probe_url: 'ftp://example.com/x'}\n",
       "invalid url in brand config: unsupported url scheme \"ftp\""},
      {"network_monitor: {captive_probe_url: 'http://127.0.0.1/x'}\n", "invalid url in brand config: url host is not allowed"},
      {"network_monitor: {captive_probe_url: 'http://portal.localhost/'}\n",
       "invalid url in brand config: url host is not allowed"},
      {"network_monitor: {captive_probe_url: '-http://x'}\n", "invalid url in brand config: invalid url"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError(home, c.yaml), c.want) << c.yaml;
}

TEST(TrustTest, DataAndTemplatePaths) {
  BrandHome home;
  struct Case {
    std::string yaml;
    std::string want;
  } cases[] = {
      {"dns_cache: {file_path: '~/Library/Application Support/Vantrel/cache.json'}\n", ""},
      {"dns_cache: {query_log_path: '" + home.support() + "/logs/q.log'}\n", ""},
      {"dns_cache: {file_path: cache.json}\n", "invalid data path in brand config: path outside trusted locations"},
      {"dns_cache: {file_path: /tmp/cache.json}\n", "invalid data path in brand config: path outside trusted locations"},
      {"dns_cache: {file_path: '~/../x.json'}\n", "invalid data path in brand config: path escapes home directory"},
      {"network_monitor: {help_html_path: '" + home.support() + "/a..b/h.html'}\n",
       "invalid data path in brand config: path traversal is not allowed"},
      {"vntl_config: {template_active: templates/active}\n", ""},
      {"vntl_config: {template_captive: /etc/t}\n", "invalid data path in brand config: absolute paths are not allowed"},
      {"vntl_config: {template_disabled: ../t}\n", "invalid data path in brand config: path traversal is not allowed"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError(home, c.yaml), c.want) << c.yaml;
}

TEST(TrustTest, BrandFolderIsATrustedDataRoot) {
  BrandHome home;
  testing::TempDir elsewhere;
  std::string path = elsewhere.WriteFile("brand.yaml", home.PathsYAML() + "dns_cache: {file_path: " +
                                                           elsewhere.path() + "/cache.json}\n");
  Result<Config> cfg = LoadMac(path);
  EXPECT_TRUE(cfg.has_value()) << cfg.error().message();
  auto roots = trustedDataRoots(*cfg, "");
  EXPECT_EQ(roots, (std::vector<std::string>{"/usr/local/etc/vantrel", home.support(), elsewhere.path()}));
}

TEST(TrustTest, NilConfig) {
  EXPECT_EQ(enforceTrustedConfig(nullptr, "x", "").error().message(), "nil config");
}

}  // namespace
}  // namespace vntl::brand
