#include "platformset/linux_login_item.h"

#include "common/file.h"
#include "common/path.h"
#include "common/quote.h"
#include "common/strings.h"
#include "layout/layout.h"
#include "obf/obf.h"
#include "safe/paths.h"

namespace vntl::platformset {

namespace {

// Leaves a file that already says the same alone, so an unchanged entry is
// never rewritten.
Result<void> WriteEntry(const std::string& path, const std::string& entry) {
  Result<std::string> old = common::ReadFile(path);
  if (old && common::TrimSpace(*old) == common::TrimSpace(entry)) return {};
  if (Result<void> made = common::MkdirAll(common::Dir(path), 0755); !made) return made;
  return common::WriteFile(path, entry, 0644);
}

bool InstalledAgent(const std::string& agent, const std::vector<std::string>& roots) {
  if (agent.empty() || common::Base(agent) != obf::D(obf::kAgentExecutableName)) return false;
  return common::Exists(agent) && safe::PathUnderRoots(agent, roots).has_value();
}

// A desktop entry's string value: the backslash escapes itself.
std::string desktopStringValue(std::string_view text) {
  std::string value;
  for (char c : text) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

Result<std::string> desktopExecArg(std::string_view executable) {
  std::string quoted = "\"";
  for (char c : executable) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Fail("login item: agent path " + common::Quote(executable) + " cannot be written into a desktop entry");
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The Exec value is itself a string value, whose escape is the backslash.
  return desktopStringValue(quoted);
}

std::string autostartEntry(std::string_view executable) {
  std::string exec = desktopExecArg(executable).value_or("");
  // TryExec: once the package is removed, the desktop skips the entry
  // rather than failing to start a program that is gone.
  const std::string tryExec = desktopStringValue(executable);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vantrel\n"
         "Comment=DNS accelerator\n"
         "TryExec=" + tryExec + "\n"
         "Exec=" + exec + "\n"
         "Icon=vantrel\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string LinuxLoginItem::EntryPath() {
  std::string entry = layout::AutostartEntry();
  // Without a home folder the entry would land below the working folder.
  return entry.starts_with('/') ? entry : "";
}

Result<void> LinuxLoginItem::Ensure() {
  if (!InstalledAgent(agent_, installRoots_)) return {};
  Result<std::string> exec = desktopExecArg(agent_);
  if (!exec) return std::unexpected(exec.error());
  std::string path = EntryPath();
  if (path.empty()) return Fail("home directory unavailable");
  return WriteEntry(path, autostartEntry(agent_));
}

}  // namespace vntl::platformset
