/*
 * Tests Config's path, URL, icon, tray and address accessors. BrandHome points HOME at a temporary
 * folder, so ~ and the support folder both land inside it. Refused paths are expected to come back
 * as "" rather than as an error.
 */
#include <gtest/gtest.h>

#include "brand/test_fixture.h"
#include "brand/config.h"

namespace vntl::brand {
namespace {

// The aggregate fills idle, active, disabled, warning and then the fifth member in order. The
// warning path climbs out of baseDir, and an absolute path is refused outright.
TEST(PathsTest, TrayIconForPicksTheStateIconUnderTheBrandDirectory) {
  BrandHome home;
  Config c;
  c.baseDir = home.support();
  c.branding = {"icons/idle.png", "icons/active.png", "icons/disabled.png", "../../../../outside.png", ""};
  const std::string icons = home.support() + "/icons/";
  EXPECT_EQ(c.TrayIconFor("idle"), icons + "idle.png");
  EXPECT_EQ(c.TrayIconFor("captive"), icons + "idle.png");
  EXPECT_EQ(c.TrayIconFor("active"), icons + "active.png");
  EXPECT_EQ(c.TrayIconFor("disabled"), icons + "disabled.png");
  EXPECT_EQ(c.TrayIconFor("warning"), "");  // leaves the brand directory
  c.branding.logo_tray_idle = "/etc/passwd";
  EXPECT_EQ(c.TrayIconFor("idle"), "");
  EXPECT_EQ(c.resolveSafe("/etc/passwd").error().message(), "absolute paths are not allowed");
}

// Without overrides, a default Config's support root equals BrandHome's support folder.
// "state.json" and "" both fall back to it. Overrides expand against HOME, but
// "~/../elsewhere.html" leaves HOME and is refused.
TEST(PathsTest, CacheLogAndHelpPathsDefaultIntoTheSupportFolder) {
  BrandHome home;
  Config c;
  const std::string support = home.support();
  EXPECT_EQ(c.DNSCachePath(support + "/state.json"), support + "/dns-cache.lru.json");
  EXPECT_EQ(c.DNSCachePath(""), support + "/dns-cache.lru.json");
  EXPECT_EQ(c.DNSCachePath("state.json"), support + "/dns-cache.lru.json");
  EXPECT_EQ(c.DNSCachePath("/var/x/state.json"), "/var/x/dns-cache.lru.json");
  EXPECT_EQ(c.DNSCacheWarmHostsPath(""), support + "/dns-cache-warm.hosts");
  EXPECT_EQ(c.DNSCacheQueryLogPath({}), support + "/logs/dns-queries.log");
  EXPECT_EQ(c.NetworkHelpPath({}), support + "/help/network.html");

  c.dns_cache.file_path = "~/cache/c.json";
  c.dns_cache.query_log_path = "~/q.log";
  c.network_monitor.help_html_path = "~/../elsewhere.html";
  EXPECT_EQ(c.DNSCachePath("/var/x/state.json"), home.home() + "/cache/c.json");
  EXPECT_EQ(c.DNSCacheWarmHostsPath("/var/x/state.json"), home.home() + "/cache/dns-cache-warm.hosts");
  EXPECT_EQ(c.DNSCacheQueryLogPath({}), home.home() + "/q.log");
  EXPECT_EQ(c.NetworkHelpPath({}), "");  // refused: leaves the home directory
}

// Expand trims the input, resolves "..", collapses doubled slashes and drops a trailing slash, but
// refuses anything that escapes HOME.
TEST(PathsTest, ExpandKeepsPathsInsideHome) {
  BrandHome home;
  PathSet p;
  EXPECT_EQ(p.Expand(" ~/a/../b "), home.home() + "/b");
  EXPECT_EQ(p.Expand("~/../x"), "");
  EXPECT_EQ(p.Expand("/usr//local/"), "/usr/local");
  EXPECT_EQ(p.Expand(""), "");
}

// Trimming happens before the trailing slash is removed, and a whitespace-only host falls back to
// the built-in host. Platform names must match exactly, so "Darwin" and "macos" fail, and a
// disabled tray is off regardless of the list.
TEST(PathsTest, StoreURLAndTrayPlatform) {
  Config c;
  EXPECT_EQ(c.StoreBaseURL(), "https://store.vantrel.com");
  c.billing.store_host = "shop.example.com/";
  EXPECT_EQ(c.StoreBaseURL(), "https://shop.example.com");
  c.billing.store_host = " \t ";
  EXPECT_EQ(c.StoreBaseURL(), "https://store.vantrel.com");
  c.billing.store_host = " shop.example.com ";
  EXPECT_EQ(c.StoreBaseURL(), "https://shop.example.com");

  EXPECT_FALSE(c.TrayEnabledOnPlatform());
  c.tray.platforms = {"Darwin", "macos"};
  c.tray.enabled = true;
  EXPECT_FALSE(c.TrayEnabledOnPlatform());
  c.tray.platforms.push_back("darwin");
  EXPECT_TRUE(c.TrayEnabledOnPlatform());
  c.tray.enabled = false;
  EXPECT_FALSE(c.TrayEnabledOnPlatform());
}

// With no explicit address, the bracketed listen value gives "::1". An explicit address wins over
// it.
TEST(PathsTest, LocalDNSAddressPrefersTheExplicitValue) {
  Config c;
  c.vntl_config.listen = "[::1]:53";
  EXPECT_EQ(c.LocalDNSAddress(), "::1");
  c.local_dns.address = "127.0.0.2";
  EXPECT_EQ(c.LocalDNSAddress(), "127.0.0.2");
}

}  // namespace
}  // namespace vntl::brand
