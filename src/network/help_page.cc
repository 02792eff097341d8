#include "network/help_page.h"

#include "common/file.h"
#include "common/path.h"
#include "common/strings.h"

namespace vntl::network {

namespace {

// The page's only style sheet, embedded so the page needs nothing else.
constexpr std::string_view kStyle = R"(
*{box-sizing:border-box}
body{margin:0;background:#0f172a;color:#e2e8f0;font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif}
.wrap{max-width:720px;margin:0 auto;padding:28px}
h1{color:#fbbf24;font-size:1.6rem;margin:0 0 8px}
h2,h3{margin:0 0 10px}
.card{background:#1e293b;border:1px solid #334155;border-radius:14px;padding:22px;margin:16px 0}
.card>:last-child{margin-bottom:0}
.badge{display:inline-block;background:#fbbf24;color:#111827;font-weight:700;font-size:.85rem;padding:4px 10px;border-radius:999px}
p{line-height:1.55;margin:0 0 10px}
ul{margin:0;padding-left:1.2rem}
li+li{margin-top:.45rem}
code{background:#0b1220;border-radius:6px;padding:2px 6px;overflow-wrap:anywhere}
.small{color:#94a3b8;font-size:.9rem}
.actions a{display:inline-block;background:#326CE5;color:#fff;font-weight:700;text-decoration:none;padding:8px 14px;border-radius:8px}
)";

// Escapes the five characters that could end a text or an attribute.
std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

// RFC 3339 to the second; UTC times end in "Z".
std::string CheckTime(const Time& t) {
  return Time::Unix(t.UnixSeconds()).WithOffset(t.Offset()).Format();
}

void AppendAlert(std::string& html, const Status& s, common::OS os) {
  html += "<p><span class=\"badge\">ATTENTION REQUIRED</span></p>";
  html += "<div class=\"card\"><h2>" + EscapeHTML(s.Title) + "</h2><p>" + EscapeHTML(s.Summary) + "</p>";
  if (!s.Detail.empty()) html += "<p class=\"small\"><code>" + EscapeHTML(s.Detail) + "</code></p>";
  html += "</div><div class=\"card\"><h3>What you can do</h3><ul>";
  for (const std::string& suggestion : s.Suggestions) html += "<li>" + EscapeHTML(suggestion) + "</li>";
  html += "</ul></div>";
  if (s.EscapeActive && !s.DHCPServers.empty()) {
    html += os == common::OS::kDarwin
                ? "<div class=\"card\"><h3>Captive portal DNS escape</h3><p>VNTL switched your Mac and local DNS "
                  "forwarders to the network's DHCP resolvers so the login page can load.</p>"
                : "<div class=\"card\"><h3>Captive portal DNS escape</h3><p>VNTL switched this computer's DNS and "
                  "its local DNS forwarders to the network's DHCP resolvers so the login page can load.</p>";
    html +=
        "<p class=\"small\">DHCP DNS: <code>" +
        EscapeHTML(common::Join(s.DHCPServers, ", ")) +
        "</code></p><p class=\"small\">DNS restores automatically after you complete sign-in.</p></div>";
  }
  if (!s.EscapeError.empty()) {
    html += "<div class=\"card\"><h3>DNS escape issue</h3><p class=\"small\"><code>" + EscapeHTML(s.EscapeError) +
            "</code></p></div>";
  }
}

void AppendHealthy(std::string& html, const Status& s) {
  html +=
      "<div class=\"card\"><h2>Connection restored</h2>"
      "<p>Network monitoring reports normal connectivity.</p></div>";
  if (s.EscapeActive) {
    html +=
        "<div class=\"card\"><p>Captive portal DNS escape is clearing; normal DNS settings are being "
        "restored.</p></div>";
  }
}

}  // namespace

std::string renderHelpHTML(const Status& s, common::OS os) {
  std::string html =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>VNTL Network Help</title><style>";
  html += kStyle;
  html += "</style></head><body><div class=\"wrap\"><h1>VNTL Network Alert</h1>";
  if (s.Alerting()) {
    AppendAlert(html, s, os);
  } else {
    AppendHealthy(html, s);
  }
  // Wi‑Fi with U+2011 (non-breaking hyphen), the ellipsis U+2026 and the
  // middle dot U+00B7.
  html += os == common::OS::kDarwin
              ? "<div class=\"card actions\"><p><strong>Quick actions</strong> (use the VNTL menu bar icon):</p><ul>"
                "<li><strong>Choose Wi\u2011Fi network\u2026</strong> opens macOS Wi\u2011Fi settings</li>"
              : "<div class=\"card actions\"><p><strong>Quick actions</strong> (use the VNTL icon in the panel, or "
                "vntlctl without one):</p><ul>"
                "<li><strong>Choose Wi\u2011Fi network\u2026</strong> opens the desktop's network settings</li>";
  html +=
      "<li>Heartbeat monitoring continues until the connection is healthy again</li></ul></div>";
  html += "<p class=\"small\">Checked " + EscapeHTML(CheckTime(s.CheckedAt)) + " \u00b7 VNTL DNS Agent</p>";
  html += "</div></body></html>";
  return html;
}

Result<void> WriteHelpPage(const std::string& path, const Status& status, common::OS os) {
  if (auto made = common::MkdirAll(common::Dir(path), 0755); !made) return made;
  return common::WriteFile(path, renderHelpHTML(status, os), 0644);
}

std::string HelpFileURL(std::string_view path) {
  Result<std::string> abs = common::Abs(path);
  return "file://" + (abs ? *abs : common::Clean(path));
}

}  // namespace vntl::network
