#include "uninstall/linux_uninstall.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "layout/layout.h"
#include "obf/obf.h"

namespace vntl::uninstall {

namespace {

std::optional<UserRecord> lookupSystemUid(uid_t uid) {
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::nullopt;
  return UserRecord{pw.pw_uid, pw.pw_dir ? pw.pw_dir : "", pw.pw_gid};
}

// The user who asked for the removal: the uid pkexec (or sudo) recorded,
// unless it is root's or not a number.
std::optional<UserRecord> invokingUser(const LinuxSystem& sys) {
  for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
    std::optional<std::string> text = sys.getenv(name);
    if (!text || text->empty()) continue;
    uid_t uid = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), uid);
    if (ec != std::errc() || end != text->data() + text->size() || uid == 0) return std::nullopt;
    return sys.lookupUid(uid);
  }
  return std::nullopt;
}

void runIgnored(const LinuxSystem& sys, std::vector<std::string> argv) {
  (void)sys.runner(argv, platform::RunOptions::Silent().WithTimeout(kToolTimeout));
}

// Removes the paths as the user, in a child that has given up root first:
// the user owns these folders and every folder above them in the home, so
// a link planted there can lead the removal only where the user could
// delete anyway.
void removeAsUser(const UserRecord& user, const std::vector<std::string>& paths) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) ::_exit(1);
    for (const std::string& p : paths) {
      std::error_code ignored;
      std::filesystem::remove_all(p, ignored);
    }
    ::_exit(0);
  }
  if (pid > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

LinuxSystem LinuxSystem::Default() {
  LinuxSystem s;
  s.runner = platform::DefaultRunner();
  s.euid = [] { return ::geteuid(); };
  s.getenv = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  s.lookupUid = lookupSystemUid;
  return s;
}

std::vector<std::string> userPaths(const LinuxSystem& sys, const UserRecord& user) {
  // Root cannot read the user's environment: their folders are where the
  // XDG defaults put them.
  const layout::UserFolders folders = layout::DefaultUserFolders(user.home, user.uid);
  return {sys.root + folders.autostartEntry, sys.root + folders.supportRoot, sys.root + folders.runtimeRoot};
}

Result<void> RunLinux(const LinuxSystem& sys) {
  if (sys.euid() != 0) return Fail("uninstall must run as root");
  std::optional<UserRecord> user = invokingUser(sys);
  if (user) {
    // SIGTERM: the agent quits as from its menu and stops its DNS server.
    runIgnored(sys, {sys.root + obf::D(obf::kProcessEndTool), obf::D(obf::kProcessEndOption), "-U",
                     std::to_string(user->uid), obf::D(obf::kAgentExecutableName)});
  }
  if (sys.dnsServices) {
    const std::string verb = obf::D(obf::kHelperRestoreDHCPVerb);
    for (const std::string& service : sys.dnsServices()) {
      runIgnored(sys, {sys.root + sys.privilegedHelper, verb, service});
    }
  }
  if (user && !user->home.empty()) removeAsUser(*user, userPaths(sys, *user));
  fmt::print(sys.out, "Vantrel removed; remove the package with your package manager (dpkg -r vantrel).\n");
  return {};
}

}  // namespace vntl::uninstall
