#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/look_path.h"

extern char** environ;

namespace vntl::platform::internal {

namespace {

// Owns the spawn attribute and file-action objects for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

Result<void> Pipe(UniqueFd* read_end, UniqueFd* write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(Error::Sys("pipe", "", errno));
  *read_end = UniqueFd(fds[0]);
  *write_end = UniqueFd(fds[1]);
  return {};
}

// Points child descriptor `fd` where `mode` says. Capture pipes are made
// here; their write ends stay in `keep` until the child has started.
Result<void> Redirect(SpawnSetup& setup, int fd, Stdio mode, UniqueFd* read_end,
                      std::vector<UniqueFd>* keep) {
  switch (mode) {
    case Stdio::kInherit:
      return {};
    case Stdio::kNull:
      posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null",
                                       fd == 0 ? O_RDONLY : O_WRONLY, 0);
      return {};
    case Stdio::kCapture: {
      if (fd == 0) return std::unexpected(Error("exec: standard input cannot be captured"));
      UniqueFd write_end;
      if (auto r = Pipe(read_end, &write_end); !r) return r;
      posix_spawn_file_actions_adddup2(setup.actions(), write_end.get(), fd);
      keep->push_back(std::move(write_end));
      return {};
    }
  }
  return {};
}

Result<void> SetupStreams(SpawnSetup& setup, const RunOptions& options, Spawned* child,
                          std::vector<UniqueFd>* keep) {
  if (auto r = Redirect(setup, 0, options.in, nullptr, keep); !r) return r;
  if (auto r = Redirect(setup, 1, options.out, &child->out, keep); !r) return r;
  bool combined = options.combine && options.out == Stdio::kCapture && options.err == Stdio::kCapture;
  if (combined) {
    posix_spawn_file_actions_adddup2(setup.actions(), keep->back().get(), 2);
    return {};
  }
  return Redirect(setup, 2, options.err, &child->err, keep);
}

void SetupChild(SpawnSetup& setup, const RunOptions& options) {
  // Descriptors opened without O_CLOEXEC by any library stay out of the child.
  posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(setup.actions(), options.dir.c_str());
  // The child starts with no blocked signals and default handlers, whatever
  // this thread blocks or this process ignores (SIGPIPE in particular).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(setup.attr(), &none);
  posix_spawnattr_setsigdefault(setup.attr(), &all);
  posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

std::vector<char*> CStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// The signal's lower-case description as Go prints it ("killed",
// "segmentation fault"); "signal N" when it has none.
std::string SignalName(int sig) {
  const char* text = sig < SIGRTMIN ? sigdescr_np(sig) : nullptr;
  if (text == nullptr) return "signal " + std::to_string(sig);
  std::string name(text);
  // "Killed" becomes "killed", but "CPU time limit exceeded" and
  // "I/O possible" keep their capitals.
  if (name.size() > 1 && std::islower(static_cast<unsigned char>(name[1]))) {
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  }
  return name;
}

}  // namespace

Result<Spawned> Spawn(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty() || argv[0].empty()) return std::unexpected(Error("exec: no command"));
  const char* searchPath = std::getenv("PATH");
  auto path = LookPath(argv[0], searchPath ? searchPath : "");
  if (!path) return std::unexpected(path.error());

  SpawnSetup setup;
  Spawned child;
  std::vector<UniqueFd> keep;
  if (auto r = SetupStreams(setup, options, &child, &keep); !r) return std::unexpected(r.error());
  SetupChild(setup, options);

  std::vector<char*> args = CStrings(argv);
  std::vector<char*> env_storage;
  char** env = environ;
  if (options.env) {
    env_storage = CStrings(*options.env);
    env = env_storage.data();
  }
  int err = posix_spawn(&child.pid, path->c_str(), setup.actions(), setup.attr(), args.data(), env);
  if (err != 0) return std::unexpected(Error::Sys("fork/exec", *path, err));
  return child;
}

Result<void> WaitStatusResult(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return std::unexpected(Error("exit status " + std::to_string(WEXITSTATUS(status))));
  }
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + SignalName(WTERMSIG(status));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return std::unexpected(Error(std::move(text)));
  }
  return std::unexpected(Error("exit status unknown"));
}

Result<UniqueFd> OpenPidfd(pid_t pid) {
  // Called directly: glibc's <sys/pidfd.h> lacks C linkage for C++ here.
  UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (fd.valid()) return fd;
  int err = errno;
  // A child nobody can watch must not run on unwatched.
  ::kill(pid, SIGKILL);
  WaitPid(pid);
  return std::unexpected(Error::Sys("pidfd_open", "", err));
}

int WaitPid(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return status;
  }
  return status;
}

}  // namespace vntl::platform::internal
