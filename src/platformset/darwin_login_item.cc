/*
 * Writes and loads a per-user launch agent that starts the agent executable inside the running app
 * bundle. Ensure finds that executable, reads HOME for the plist path, and rewrites the property
 * list only when its trimmed text differs. It then always calls bootstrapLoginItem, which unloads
 * the service and loads the file again. The same label names both the plist's Label and the
 * launchd service, so the two stay in step.
 */
#include "platformset/darwin_login_item.h"

#include <unistd.h>

#include <cstdlib>

#include "common/file.h"
#include "common/path.h"
#include "common/strings.h"
#include "layout/layout.h"
#include "obf/obf.h"
#include "platform/run_tool.h"

namespace vntl::platformset {

namespace {

constexpr std::string_view kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n";

constexpr std::string_view kPlistTail =
    "    <key>RunAtLoad</key>\n"
    "    <true/>\n"
    "    <key>KeepAlive</key>\n"
    "    <false/>\n"
    "    <key>ProcessType</key>\n"
    "    <string>Interactive</string>\n"
    "    <key>LimitToSessions</key>\n"
    "    <array>\n"
    "        <string>Aqua</string>\n"
    "    </array>\n"
    "</dict>\n"
    "</plist>\n";

// An unset or empty HOME is an error rather than a relative path.
Result<std::string> Home() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Fail("home directory unavailable");
  return std::string(home);
}

std::string LoginItemPath(const std::string& home) {
  return common::Join({home, "Library", "LaunchAgents", obf::D(obf::kLoginItemLabel) + ".plist"});
}

// Leaves a file that already says the same alone, so an unchanged login
// item is never rewritten.
Result<void> WriteLoginItem(const std::string& path, const std::string& plist) {
  Result<std::string> old = common::ReadFile(path);
  // A failed read, such as a missing file, simply falls through to writing.
  if (old && common::TrimSpace(*old) == common::TrimSpace(plist)) return {};
  // The MkdirAll error is returned unchanged, for example "mkdir …/Library: not a directory" when
  // a file sits where the folder belongs.
  if (Result<void> made = common::MkdirAll(common::Dir(path), 0755); !made) return made;
  return common::WriteFile(path, plist, 0644);
}

}  // namespace

AgentExecutable bundleAgentExecutable(const brand::BundleRoot& bundle) {
  // Outside a bundle, this returns the default AgentExecutable with found false.
  if (!bundle.found) return {};
  std::string path = common::Join({layout::BundleExecutables(bundle.path), obf::D(obf::kAgentExecutableName)});
  return {path, common::Exists(path)};
}

std::string plistEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      // Only these three characters are escaped, because the value sits in element text, where
      // quotes need no escaping. An existing entity is escaped again: &amp; becomes &amp;amp;.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string loginItemPlist(std::string_view executable) {
  std::string plist(kPlistHead);
  plist += "    <key>Label</key>\n";
  plist += "    <string>" + obf::D(obf::kLoginItemLabel) + "</string>\n";
  plist += "    <key>ProgramArguments</key>\n";
  plist += "    <array>\n";
  plist += "        <string>" + plistEscape(executable) + "</string>\n";
  plist += "    </array>\n";
  plist += kPlistTail;
  return plist;
}

Result<void> bootstrapLoginItem(const platform::DarwinTools& tools, const std::string& plistPath) {
  // The domain is the prefix followed by the numeric user id. The service is domain/label.
  std::string domain = obf::D(obf::kUserDomainPrefix) + std::to_string(::getuid());
  std::string service = domain + "/" + obf::D(obf::kLoginItemLabel);
  (void)platform::RunSilent(tools.runner, {tools.launchControl, obf::D(obf::kLaunchUnloadVerb), service},
                            kDesktopToolTimeout);
  platform::RunResult load = platform::RunCombinedOutput(
      tools.runner, {tools.launchControl, obf::D(obf::kLaunchLoadVerb), domain, plistPath}, kDesktopToolTimeout);
  // The unload's outcome is ignored. A service that stayed loaded makes the load report "already
  // bootstrapped", and that counts as success.
  if (load.ok() || load.out.find("already bootstrapped") != std::string::npos) return {};
  return Failf("login item bootstrap: {} ({})", load.status.error().message(), common::TrimSpace(load.out));
}

Result<void> DarwinLoginItem::Ensure() {
  AgentExecutable exe = bundleAgentExecutable(bundle_);
  // A bundle without the agent executable has nothing to start, which is success, not an error.
  if (!exe.found) return {};
  Result<std::string> home = Home();
  if (!home) return std::unexpected(home.error());
  std::string path = LoginItemPath(*home);
  if (Result<void> written = WriteLoginItem(path, loginItemPlist(exe.path)); !written) return written;
  // Bootstrap runs even when the file was left unchanged, so the service is loaded again on every
  // call.
  return bootstrapLoginItem(tools_, path);
}

}  // namespace vntl::platformset
