#include "uninstall/uninstall.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/path.h"
#include "common/strings.h"
#include "common/unique_fd.h"
#include "obf/obf.h"

namespace vntl::uninstall {

namespace {

std::optional<UserRecord> lookupSystemUser(const std::string& name) {
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return UserRecord{pw.pw_uid, pw.pw_dir ? pw.pw_dir : ""};
}

// Runs one step's command to its end or its time limit; its outcome does
// not matter.
void runIgnored(const System& sys, std::vector<std::string> argv) {
  argv[0] = sys.root + argv[0];
  (void)sys.runner(argv, platform::RunOptions::Silent().WithTimeout(kToolTimeout));
}

void removeIgnored(const System& sys, const std::string& path) { (void)std::remove((sys.root + path).c_str()); }

// Removes `name` from home/Library/LaunchAgents without following a link
// below the home folder: the user owns those folders, and a link there
// (LaunchAgents pointing at a system folder, say) would otherwise let root
// delete a file of that name anywhere. Each folder is opened relative to
// the one before with O_NOFOLLOW, and the file is unlinked in the last one
// (a link of that name is removed itself).
void removeUserFile(const System& sys, const std::string& home, const std::string& name) {
  common::UniqueFd dir(::open((sys.root + home).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const char* folder : {"Library", "LaunchAgents"}) {
    if (!dir.valid()) return;
    dir = common::UniqueFd(::openat(dir.get(), folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (dir.valid()) (void)::unlinkat(dir.get(), name.c_str(), 0);
}

void removeLoginItem(const System& sys, const ConsoleUser& user) {
  std::string label = obf::D(obf::kLoginItemLabel);
  runIgnored(sys, {obf::D(obf::kLaunchControlTool), obf::D(obf::kLaunchUnloadVerb),
                   obf::D(obf::kUserDomainPrefix) + user.uid + "/" + label});
  removeUserFile(sys, common::Clean(user.home), label + ".plist");
}

}  // namespace

System System::Default() {
  return {"", platform::DefaultRunner(), [] { return ::geteuid(); }, lookupSystemUser, stdout};
}

std::optional<ConsoleUser> consoleUser(const System& sys) {
  platform::RunResult r =
      sys.runner({sys.root + obf::D(obf::kConsoleOwnerTool), "-f%Su", "/dev/console"},
                 platform::RunOptions::Output().WithTimeout(kToolTimeout));
  if (!r.ok()) return std::nullopt;
  std::string name = common::TrimSpaceCopy(r.out);
  if (name.empty() || name == "root" || name == "loginwindow") return std::nullopt;
  std::optional<UserRecord> record = sys.lookupUser(name);
  if (!record) return std::nullopt;
  std::string home = record->home.empty() ? common::Join({"/Users", name}) : record->home;
  return ConsoleUser{std::to_string(record->uid), home};
}

Result<void> Run(const System& sys) {
  if (sys.euid() != 0) return Fail("uninstall must run as root");
  const std::string endTool = obf::D(obf::kProcessEndTool), endOption = obf::D(obf::kProcessEndOption);
  const std::string agentName = obf::D(obf::kAgentExecutableName);
  const std::string dnsName = obf::D(obf::kDNSServerExecutableName);
  const std::string prefix = obf::D(obf::kInstallPrefix);

  runIgnored(sys, {obf::D(obf::kLaunchControlTool), obf::D(obf::kLaunchUnloadVerb),
                   obf::D(obf::kDNSServiceDomain) + "/" + obf::D(obf::kDNSServiceLabel)});
  runIgnored(sys, {endTool, endOption, agentName});
  runIgnored(sys, {endTool, endOption, dnsName});
  if (std::optional<ConsoleUser> user = consoleUser(sys)) removeLoginItem(sys, *user);
  removeIgnored(sys, obf::D(obf::kInstallationFile1));
  removeIgnored(sys, obf::D(obf::kInstallationFile2));
  removeIgnored(sys, common::Join({prefix, "bin", dnsName}));
  removeIgnored(sys, common::Join({prefix, "bin", agentName}));
  std::error_code ignored;
  std::filesystem::remove_all(sys.root + obf::D(obf::kInstalledAppBundle), ignored);
  runIgnored(sys, {obf::D(obf::kFinalCommandTool), obf::D(obf::kFinalCommandArg1), obf::D(obf::kFinalCommandArg2)});
  removeIgnored(sys, obf::D(obf::kInstallationFile3));
  removeIgnored(sys, obf::D(obf::kInstallationFile4));
  removeIgnored(sys, obf::D(obf::kInstallationFile5));
  removeIgnored(sys, obf::D(obf::kInstallationFile6));
  fmt::print(sys.out, "Vantrel service removed. Config left at {}/etc/vantrel (remove manually if desired).\n",
             sys.root + prefix);
  return {};
}

}  // namespace vntl::uninstall
