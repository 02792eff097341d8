#include "network/help_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/strings.h"
#include "testing/temp_dir.h"

namespace vntl::network {
namespace {

using testing::TempDir;

const Time kChecked = Time::Unix(1740821400, 250000000);  // 2025-03-01T09:30:00.25Z

// The document after the style sheet: everything a reader sees.
std::string Body(const std::string& html) {
  size_t end = html.find("</style>");
  return end == std::string::npos ? "" : html.substr(end + 8);
}

const std::string kActions =
    "<div class=\"card actions\"><p><strong>Quick actions</strong> (use the VNTL menu bar icon):</p><ul>"
    "<li><strong>Choose Wi\u2011Fi network\u2026</strong> opens macOS Wi\u2011Fi settings</li>"
    "<li>Heartbeat monitoring continues until the connection is healthy again</li></ul></div>";

Status Captive() {
  Status s = CaptivePortalStatus(kChecked);
  s.EscapeActive = true;
  s.DHCPServers = {"192.168.1.1", "10.0.0.1"};
  s.EscapeError = "portal escape already active";
  return s;
}

TEST(HelpPageTest, HeadDeclaresTheDocument) {
  std::string html = renderHelpHTML(HealthyStatus(kChecked));
  EXPECT_TRUE(html.starts_with(
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>VNTL Network Help</title><style>"))
      << html;
  EXPECT_TRUE(html.ends_with("</div></body></html>"));
}

TEST(HelpPageTest, AlertWithEscapeInOrder) {
  EXPECT_EQ(Body(renderHelpHTML(Captive())),
            "</head><body><div class=\"wrap\"><h1>VNTL Network Alert</h1>"
            "<p><span class=\"badge\">ATTENTION REQUIRED</span></p>"
            "<div class=\"card\"><h2>WiFi Selection Required</h2>"
            "<p>A captive portal or network sign-in may be blocking internet access.</p>"
            "<p class=\"small\"><code>Connectivity probe did not return success.</code></p></div>"
            "<div class=\"card\"><h3>What you can do</h3><ul>"
            "<li>Open a browser and complete the network login page.</li>"
            "<li>VNTL can switch to DHCP DNS automatically to reach the portal login page.</li>"
            "<li>Select the correct Wi\u2011Fi network if you are on a guest SSID.</li>"
            "<li>Try forgetting and re-joining the network.</li></ul></div>"
            "<div class=\"card\"><h3>Captive portal DNS escape</h3>"
            "<p>VNTL switched your Mac and local DNS forwarders to the network's DHCP resolvers so the "
            "login page can load.</p>"
            "<p class=\"small\">DHCP DNS: <code>192.168.1.1, 10.0.0.1</code></p>"
            "<p class=\"small\">DNS restores automatically after you complete sign-in.</p></div>"
            "<div class=\"card\"><h3>DNS escape issue</h3>"
            "<p class=\"small\"><code>portal escape already active</code></p></div>" +
                kActions +
                "<p class=\"small\">Checked 2025-03-01T09:30:00Z \u00b7 VNTL DNS Agent</p></div></body></html>");
}

TEST(HelpPageTest, HealthyPage) {
  Status s = HealthyStatus(kChecked);
  s.EscapeError = "no DHCP nameservers available";  // shown only while alerting
  s.DHCPServers = {"192.168.1.1"};
  const std::string restored =
      "</head><body><div class=\"wrap\"><h1>VNTL Network Alert</h1>"
      "<div class=\"card\"><h2>Connection restored</h2>"
      "<p>Network monitoring reports normal connectivity.</p></div>";
  const std::string tail =
      kActions + "<p class=\"small\">Checked 2025-03-01T09:30:00Z \u00b7 VNTL DNS Agent</p></div></body></html>";
  EXPECT_EQ(Body(renderHelpHTML(s)), restored + tail);
  s.EscapeActive = true;
  EXPECT_EQ(Body(renderHelpHTML(s)),
            restored +
                "<div class=\"card\"><p>Captive portal DNS escape is clearing; normal DNS settings are being "
                "restored.</p></div>" +
                tail);
}

TEST(HelpPageTest, OptionalPartsOfAnAlert) {
  struct Case {
    std::string name;
    Status status;
    std::vector<std::string> present, absent;
  };
  Status bare = NoRouteStatus(kChecked);
  bare.Detail = "";
  bare.Suggestions = {};
  Status escape_without_servers = Captive();
  escape_without_servers.DHCPServers = {};
  escape_without_servers.EscapeError = "";
  Status servers_without_escape = Captive();
  servers_without_escape.EscapeActive = false;
  Case cases[] = {
      {"no detail, no suggestions", bare, {"<h3>What you can do</h3><ul></ul></div>"}, {"<code>"}},
      {"escape without servers", escape_without_servers, {}, {"Captive portal DNS escape", "DNS escape issue"}},
      {"servers without escape", servers_without_escape, {"DNS escape issue"}, {"Captive portal DNS escape"}},
  };
  for (const Case& c : cases) {
    std::string body = Body(renderHelpHTML(c.status));
    for (const std::string& want : c.present) EXPECT_NE(body.find(want), std::string::npos) << c.name << want;
    for (const std::string& not_want : c.absent) EXPECT_EQ(body.find(not_want), std::string::npos) << c.name << not_want;
  }
}

TEST(HelpPageTest, EscapesEveryTextFromTheStatus) {
  Status s;
  s.Kind = "captive_portal";
  s.Title = "<b>Portal</b> & \"co\"";
  s.Summary = "it's <script>alert(1)</script>";
  s.Detail = "Get \"http://x/?a=1&b=2\": <none>";
  s.Suggestions = {"<img src=x onerror=alert(1)>"};
  s.EscapeActive = true;
  s.DHCPServers = {"<i>1.2.3.4</i>"};
  s.EscapeError = "'quoted' <err>";
  s.CheckedAt = kChecked;
  std::string body = Body(renderHelpHTML(s));
  for (std::string_view want : {
           "<h2>&lt;b&gt;Portal&lt;/b&gt; &amp; &#34;co&#34;</h2>",
           "<p>it&#39;s &lt;script&gt;alert(1)&lt;/script&gt;</p>",
           "<code>Get &#34;http://x/?a=1&amp;b=2&#34;: &lt;none&gt;</code>",
           "<li>&lt;img src=x onerror=alert(1)&gt;</li>",
           "<code>&lt;i&gt;1.2.3.4&lt;/i&gt;</code>",
           "<code>&#39;quoted&#39; &lt;err&gt;</code>",
       }) {
    EXPECT_NE(body.find(want), std::string::npos) << want;
  }
}

// A start or end tag: its name and the names of its attributes.
struct Tag {
  std::string name;
  std::vector<std::string> attrs;
};

Tag ParseTag(std::string_view inside) {
  Tag tag;
  if (inside.starts_with('/')) inside.remove_prefix(1);
  size_t i = inside.find(' ');
  tag.name = inside.substr(0, i);
  while (i < inside.size()) {
    while (i < inside.size() && inside[i] == ' ') ++i;
    size_t start = i;
    while (i < inside.size() && inside[i] != '=' && inside[i] != ' ') ++i;
    if (i > start) tag.attrs.emplace_back(inside.substr(start, i - start));
    if (i < inside.size() && inside[i] == '=') {
      ++i;
      if (i < inside.size() && inside[i] == '"') {
        i = inside.find('"', i + 1);
        i = i == std::string_view::npos ? inside.size() : i + 1;
      } else {
        while (i < inside.size() && inside[i] != ' ') ++i;
      }
    }
  }
  return tag;
}

// The page must work offline and without trust in anything else: the only
// markup is the page's own, no element fetches or runs anything, and the
// style sheet imports nothing.
TEST(HelpPageTest, RefersToNothingOutsideItself) {
  Status hostile = Captive();
  hostile.Title = "<script src=\"http://evil.example/x.js\"></script><link rel=stylesheet href=//evil.example>";
  hostile.Detail = "<img src=https://evil.example/p.png>";
  const std::set<std::string> allowed_tags = {"!DOCTYPE", "html", "head", "meta", "title", "style", "body", "div",
                                              "h1", "h2", "h3", "p", "span", "ul", "li", "strong", "code"};
  const std::set<std::string> allowed_attrs = {"lang", "charset", "name", "content", "class"};
  for (const Status& s : {HealthyStatus(kChecked), Captive(), hostile}) {
    std::string html = renderHelpHTML(s);
    size_t style_open = html.find("<style>"), style_close = html.find("</style>");
    ASSERT_NE(style_close, std::string::npos);
    std::string style = html.substr(style_open, style_close - style_open);
    EXPECT_EQ(style.find("url("), std::string::npos);
    EXPECT_EQ(style.find("@import"), std::string::npos);
    std::string outside = html.substr(0, style_open) + html.substr(style_close);
    EXPECT_EQ(outside.find('\n'), std::string::npos);
    for (size_t at = outside.find('<'); at != std::string::npos; at = outside.find('<', at + 1)) {
      size_t end = outside.find('>', at);
      ASSERT_NE(end, std::string::npos);
      Tag tag = ParseTag(outside.substr(at + 1, end - at - 1));
      EXPECT_TRUE(allowed_tags.contains(tag.name)) << tag.name;
      if (tag.name == "!DOCTYPE") continue;
      for (const std::string& attr : tag.attrs) EXPECT_TRUE(allowed_attrs.contains(attr)) << tag.name << " " << attr;
    }
  }
}

TEST(HelpPageTest, CheckTimeToTheSecond) {
  struct Case {
    Time at;
    std::string text;
  } cases[] = {
      {Time::Unix(1740821400, 999999999), "2025-03-01T09:30:00Z"},
      {Time(), "0001-01-01T00:00:00Z"},
      {Time::Unix(1740821400).WithOffset(3600), "2025-03-01T10:30:00+01:00"},
  };
  for (const Case& c : cases) {
    Status s = HealthyStatus(c.at);
    EXPECT_NE(renderHelpHTML(s).find("<p class=\"small\">Checked " + c.text + " \u00b7 VNTL DNS Agent</p>"),
              std::string::npos)
        << c.text;
  }
}

TEST(HelpPageTest, WriteCreatesFoldersAndOverwrites) {
  TempDir dir;
  mode_t old = ::umask(022);
  std::string path = dir.Path("a/b/network.html");
  ASSERT_TRUE(WriteHelpPage(path, Captive()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(dir.Path("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_TRUE(WriteHelpPage(path, HealthyStatus(kChecked)));  // shorter: no tail of the old page stays
  EXPECT_EQ(common::ReadFile(path).value_or(""), renderHelpHTML(HealthyStatus(kChecked)));
  ::umask(old);
}

TEST(HelpPageTest, WriteErrors) {
  TempDir dir;
  std::string file = dir.WriteFile("file", "x");
  auto under_file = WriteHelpPage(dir.Path("file/help/network.html"), Captive());
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().message(), "mkdir " + dir.Path("file") + ": not a directory");
  dir.MakeDir("page.html");
  auto onto_dir = WriteHelpPage(dir.Path("page.html"), Captive());
  ASSERT_FALSE(onto_dir);
  EXPECT_EQ(onto_dir.error().message(), "open " + dir.Path("page.html") + ": is a directory");
}

TEST(HelpPageTest, FileURL) {
  TempDir dir;
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  EXPECT_EQ(HelpFileURL("help/network.html"), "file://" + dir.path() + "/help/network.html");
  EXPECT_EQ(HelpFileURL("/Users/a b/Library/Application Support/Vantrel/help/../help/network.html"),
            "file:///Users/a b/Library/Application Support/Vantrel/help/network.html");
  EXPECT_EQ(HelpFileURL("/tmp/100%/x#y?.html"), "file:///tmp/100%/x#y?.html");
  ASSERT_EQ(::chdir(cwd), 0);
}

// On Linux the page speaks of the panel and the desktop's settings, never
// of a Mac.
TEST(HelpPageTest, OnLinuxTheWordsFitTheDesktop) {
  const std::string html = Body(renderHelpHTML(Captive(), common::OS::kLinux));
  EXPECT_EQ(html.find("macOS"), std::string::npos) << html;
  EXPECT_EQ(html.find("Mac "), std::string::npos) << html;
  EXPECT_EQ(html.find("menu bar"), std::string::npos) << html;
  EXPECT_NE(html.find("<div class=\"card actions\"><p><strong>Quick actions</strong> (use the VNTL icon in the "
                      "panel, or vntlctl without one):</p><ul><li><strong>Choose Wi\u2011Fi network\u2026</strong> "
                      "opens the desktop's network settings</li>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<p>VNTL switched this computer's DNS and its local DNS forwarders to the network's DHCP "
                      "resolvers so the login page can load.</p>"),
            std::string::npos)
      << html;
  // The Mac's page keeps its words.
  EXPECT_NE(renderHelpHTML(Captive()).find(kActions), std::string::npos);
}

}  // namespace
}  // namespace vntl::network
