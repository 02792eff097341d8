#include "testing/install/linux_install.h"

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/error.h"
#include "common/file.h"
#include "common/strings.h"
#include "platform/process.h"
#include "testing/build_tree.h"

namespace vntl::testing {

namespace {

using namespace std::chrono_literals;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "install: %s\n", what.c_str());
  std::exit(1);
}

void MustRun(const std::vector<std::string>& argv) {
  platform::RunResult r = platform::Run(argv, platform::RunOptions::CombinedOutput().WithTimeout(120s));
  if (!r.ok()) Die(common::Join(argv, " ") + ": " + r.status.error().message() + "\n" + r.out);
}

void BindMount(const std::string& from, const std::string& onto) {
  if (::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    Die("mount " + onto + ": " + ErrnoText(errno));
  }
}

}  // namespace

void InstallLikeScriptsRun(const TempDir& tmp, const std::vector<std::string>& members) {
  tmp.MakeDir("system");
  const std::string etc = tmp.Path("system/etc");
  MustRun({"cp", "-a", "/etc", etc});
  BindMount(etc, "/etc");
  for (const char* dir : {"/usr/local", "/var/lib"}) {
    if (::mount("tmpfs", dir, "tmpfs", 0, "mode=0755") != 0) Die(std::string("mount ") + dir + ": " + ErrnoText(errno));
  }

  // What scripts/run does, in the same order.
  MustRun({CMAKE_COMMAND, "--install", BuildTreePath("."), "--prefix", "/usr/local"});
  MustRun({"setcap", "cap_net_bind_service=p", kInstalledWrapper});
  const std::string source = BuildTreePath(VNTL_SOURCE_DIR);
  for (const std::string& member : members) MustRun({source + "/scripts/vantrel-group", member});
  MustRun({"sh", "-c",
           "sed 's|/usr/lib/vantrel/|/usr/local/lib/vantrel/|' \"$0\" > /etc/sudoers.d/vantrel-local && "
           "chmod 0440 /etc/sudoers.d/vantrel-local && visudo -cf /etc/sudoers.d/vantrel-local",
           source + "/packaging/deb/sudoers"});
}

std::vector<std::string> AsAccount(uid_t uid, gid_t gid) {
  return {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--init-groups", "--"};
}

std::vector<std::string> SessionUser::Command(const std::vector<std::string>& argv) const {
  std::vector<std::string> full = AsAccount(uid, gid);
  full.insert(full.end(), {"env", "-i", "HOME=" + Home(), "XDG_STATE_HOME=" + Home() + "/.local/state",
                           "XDG_RUNTIME_DIR=" + root + "/run", "PATH=/usr/local/bin:/usr/bin:/bin"});
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) full.push_back(std::string(name) + "=" + value);
  }
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

SessionUser MakeSessionUser(const TempDir& tmp, const std::string& account) {
  const passwd* pw = ::getpwnam(account.c_str());
  if (pw == nullptr) Die("no account " + account);
  SessionUser u{pw->pw_uid, pw->pw_gid, tmp.MakeDir("user")};
  for (const std::string& open : {tmp.path(), u.root}) {
    if (::chmod(open.c_str(), 0755) != 0) Die(ErrnoText(errno) + ": chmod " + open);
  }
  for (const char* dir : {"home", "home/.local", "home/.local/state", "home/.local/state/vantrel", "run"}) {
    const std::string path = tmp.MakeDir("user/" + std::string(dir));
    if (::chown(path.c_str(), u.uid, u.gid) != 0 || ::chmod(path.c_str(), 0700) != 0) {
      Die(ErrnoText(errno) + ": chown/chmod " + path);
    }
  }
  return u;
}

}  // namespace vntl::testing
