/*
 * Renders through a template that prints the fields of the record the template gets. The brand
 * folder in a temporary directory holds one template per mode, and HOME points into that directory
 * so "~" paths expand predictably. The tests cover choosing a mode, filtering and defaulting
 * forwarders, TLS versus plain forms, and the cache fields and query log path. They also check
 * that edits to a template show at once, the exact error messages, and that template paths leaving
 * the brand folder are refused.
 */
#include "dravikfile/render.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace vntl::dravikfile {
namespace {

// Prints every field of the record it is given.
constexpr const char* kProbe =
    "L={{.Listen}}\n"
    "R={{range .RemoteHosts}}{{.}} {{end}}\n"
    "F={{range .ForwardUpstreams}}{{.}} {{end}}\n"
    "E={{.DNSCacheEnabled}} C={{.DNSCacheCapture}} W={{.WarmHostsPath}} T={{.UseDNSOverTLS}}\n"
    "X={{.Features.custom_forwarders}}";

class RenderTest : public ::testing::Test {
 protected:
  // home_ is built from tmp_ in the initializer list, which only works because tmp_ is declared
  // before home_ and so is constructed first.
  RenderTest() : home_("HOME", tmp_.Path("home").c_str()) {
    tmp_.MakeDir("home");
    for (const char* mode : {"active", "disabled", "captive"}) {
      tmp_.WriteFile(std::string("brand/") + mode + ".tmpl", std::string(mode) + "\n" + kProbe);
    }
    cfg_.baseDir = tmp_.Path("brand");
    // The listen address and the three template names, resolved against baseDir.
    cfg_.vntl_config = {"127.0.0.1:53", "active.tmpl", "disabled.tmpl", "captive.tmpl"};
    cfg_.expired_behavior.remote_hosts = {"1.1.1.1", "8.8.8.8"};
    // The tests expect the darwin layout until one sets cfg_.os, so this "~" state file expands
    // under the temporary home and fixes the warm hosts path.
    cfg_.paths.darwin.state_file = "~/Library/Application Support/Vantrel/state.json";
  }

  // Errors come back as "ERROR: message", so each case compares a single string.
  std::string Render(std::string_view mode, const std::map<std::string, bool>& features = {},
                     const std::vector<std::string>& escape = {}) {
    auto out = dravikfile::Render(cfg_, mode, features, escape);
    if (!out) return "ERROR: " + out.error().message();
    return *out;
  }

  testing::TempDir tmp_;
  testing::ScopedEnv home_;
  brand::Config cfg_;
};

TEST_F(RenderTest, ActiveForwardsOverTLS) {
  // X prints "<no value>" because the features map has no custom_forwarders key; E and C are false
  // because local_cache is off.
  EXPECT_EQ(Render("active"),
            "active\n"
            "L=127.0.0.1:53\n"
            "R=1.1.1.1 8.8.8.8 \n"
            "F=tls://1.1.1.1:853%cloudflare-dns.com tls://8.8.8.8:853%dns.google \n"
            "E=false C=false W= T=true\n"
            "X=<no value>");
}

// The server writes its query log where the agent reads it, in every mode.
TEST_F(RenderTest, QueryLogPathIsTheAgents) {
  auto mac = BuildData(cfg_, "active", {});
  ASSERT_TRUE(mac.has_value()) << mac.error().message();
  EXPECT_EQ(mac->QueryLogPath, tmp_.Path("home") + "/Library/Application Support/Vantrel/logs/dns-queries.log");
  // On Linux the query log follows XDG_STATE_HOME instead of the darwin folder.
  cfg_.os = common::OS::kLinux;
  testing::ScopedEnv state("XDG_STATE_HOME", tmp_.Path("state").c_str());
  EXPECT_EQ(BuildData(cfg_, "captive", {}).value().QueryLogPath, tmp_.Path("state/vantrel/logs/dns-queries.log"));
  // An explicit query_log_path wins in any mode, with "~" expanded through HOME.
  cfg_.dns_cache.query_log_path = "~/elsewhere/q.log";
  EXPECT_EQ(BuildData(cfg_, "disabled", {}).value().QueryLogPath, tmp_.Path("home/elsewhere/q.log"));
}

TEST_F(RenderTest, PicksTheTemplateOfTheMode) {
  EXPECT_EQ(Render("disabled").substr(0, 9), "disabled\n");
  EXPECT_EQ(Render("captive").substr(0, 8), "captive\n");
  // An unknown or empty mode renders the active template.
  EXPECT_EQ(Render("turbo").substr(0, 7), "active\n");
  EXPECT_EQ(Render("").substr(0, 7), "active\n");
}

// The parsed form is kept between renders; the file read on each render
// still decides, so an edited template (or a broken edit) shows at once.
TEST_F(RenderTest, EditedTemplateIsRenderedAnew) {
  // Every render rereads the file, and a kept parse is reused only while the text is identical, so
  // each edit is parsed anew.
  tmp_.WriteFile("brand/active.tmpl", "first {{.Listen}}");
  EXPECT_EQ(Render("active"), "first 127.0.0.1:53");
  tmp_.WriteFile("brand/active.tmpl", "second {{.Listen}}");
  EXPECT_EQ(Render("active"), "second 127.0.0.1:53");
  tmp_.WriteFile("brand/active.tmpl", "{{if .Listen}}");
  EXPECT_EQ(Render("active"), "ERROR: template: active.tmpl:1: unexpected EOF");
  // A failed parse is never stored, so going back to the first text parses it again instead of
  // reusing a broken entry.
  tmp_.WriteFile("brand/active.tmpl", "first {{.Listen}}");
  EXPECT_EQ(Render("active"), "first 127.0.0.1:53");
}

TEST_F(RenderTest, CaptiveKeepsPrivateEscapeResolversInPlainForm) {
  // The escape resolvers replace the brand list; captive mode keeps private addresses, trims the
  // padding and writes plain host:port lines without TLS.
  std::string out = Render("captive", {{"custom_forwarders", true}}, {"192.168.1.1", " 10.0.0.1 "});
  EXPECT_EQ(out,
            "captive\n"
            "L=127.0.0.1:53\n"
            "R=192.168.1.1 10.0.0.1 \n"
            "F=192.168.1.1:53 10.0.0.1:53 \n"
            "E=false C=false W= T=false\n"
            "X=true");
}

TEST_F(RenderTest, ResolverWithoutServerNameOnlyRendersInCaptiveMode) {
  cfg_.expired_behavior.remote_hosts = {"203.0.113.9"};
  EXPECT_EQ(Render("active"), "ERROR: unknown DoT resolver 203.0.113.9: SNI mapping required");
  EXPECT_NE(Render("captive").find("F=203.0.113.9:53 \n"), std::string::npos);
}

TEST_F(RenderTest, DefaultsWhenEveryForwarderIsFilteredAway) {
  cfg_.expired_behavior.remote_hosts = {"192.168.1.1", "a..b"};
  const struct {
    const char* mode;
    std::map<std::string, bool> features;
    const char* wantR;
  } cases[] = {
      {"active", {}, "R=1.1.1.1 8.8.8.8 9.9.9.9 \n"},
      {"active", {{"custom_forwarders", true}}, "R=\n"},
      {"disabled", {}, "R=\n"},
      {"captive", {}, "R=192.168.1.1 \n"},  // private addresses pass in captive mode
  };
  for (const auto& c : cases) {
    EXPECT_NE(Render(c.mode, c.features).find(c.wantR), std::string::npos) << c.mode;
  }
  // With nothing left in captive mode the defaults are used, in plain form with port 53.
  cfg_.expired_behavior.remote_hosts = {"a..b"};
  EXPECT_NE(Render("captive").find("F=1.1.1.1:53 8.8.8.8:53 9.9.9.9:53 \n"), std::string::npos);
}

// A forwarder whose port is no port (here a no-break space inside it) is
// pruned before it can reach the configuration.
TEST_F(RenderTest, ForwardersWithBadPortsArePruned) {
  cfg_.expired_behavior.remote_hosts = {"1.1.1.1:5\u00a03", "8.8.8.8:0", "9.9.9.9:8853"};
  EXPECT_NE(Render("active").find("F=tls://9.9.9.9:8853%dns.quad9.net \n"), std::string::npos);
  EXPECT_NE(Render("captive", {}, {"192.168.1.1:+53", "10.0.0.1:5353"}).find("F=10.0.0.1:5353 \n"),
            std::string::npos);
}

TEST_F(RenderTest, CacheFieldsFollowTheBrandAndLocalCache) {
  // The warm hosts file lies in the folder of the expanded state file.
  const std::string warm = tmp_.Path("home") + "/Library/Application Support/Vantrel/dns-cache-warm.hosts";
  const struct {
    bool enabled, capture, localCache;
    std::string want;
  } cases[] = {
      {true, true, true, "E=true C=true W=" + warm + " T=true\n"},
      {true, false, true, "E=true C=false W=" + warm + " T=true\n"},
      {true, true, false, "E=false C=false W= T=true\n"},
      {false, true, true, "E=false C=false W= T=true\n"},
  };
  for (const auto& c : cases) {
    cfg_.dns_cache.enabled = c.enabled;
    cfg_.dns_cache.capture_queries = c.capture;
    // The cache needs both the brand's dns_cache.enabled and the local_cache feature, and capture
    // additionally needs capture_queries; the warm path appears only while the cache is on.
    EXPECT_NE(Render("active", {{"local_cache", c.localCache}}).find(c.want), std::string::npos)
        << c.want;
  }
}

// A blank path, an absolute path and a path climbing out with "../" all give "not configured"; a
// missing file wraps the open error; parse and execution errors pass through, naming the record's
// type.
TEST_F(RenderTest, Failures) {
  tmp_.WriteFile("brand/broken.tmpl", "{{if .Listen}}");
  tmp_.WriteFile("brand/bad-field.tmpl", "{{.Nope}}");
  tmp_.WriteFile("outside.tmpl", "outside");
  const struct {
    std::string active;
    std::string want;
  } cases[] = {
      {"", "template path is not configured"},
      {"   ", "template path is not configured"},
      {tmp_.Path("brand/active.tmpl"), "template path is not configured"},
      {"../outside.tmpl", "template path is not configured"},
      {"missing.tmpl", "read template " + tmp_.Path("brand/missing.tmpl") + ": open " +
                           tmp_.Path("brand/missing.tmpl") + ": no such file or directory"},
      {"broken.tmpl", "template: broken.tmpl:1: unexpected EOF"},
      {"bad-field.tmpl",
       "template: bad-field.tmpl:1:2: executing \"bad-field.tmpl\" at <.Nope>: can't evaluate "
       "field Nope in type dravikfile.Data"},
  };
  for (const auto& c : cases) {
    cfg_.vntl_config.template_active = c.active;
    EXPECT_EQ(Render("active"), "ERROR: " + c.want) << c.active;
  }
}

// A link inside the brand folder whose target lies outside it is refused like a path that leaves
// the folder.
TEST_F(RenderTest, TemplateLinkLeavingTheBrandFolderIsRefused) {
  tmp_.Symlink(tmp_.WriteFile("elsewhere.tmpl", "x"), "brand/link.tmpl");
  cfg_.vntl_config.template_active = "link.tmpl";
  EXPECT_EQ(Render("active"), "ERROR: template path is not configured");
}

}  // namespace
}  // namespace vntl::dravikfile
