#include "dnsrun/runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "common/file.h"
#include "common/path.h"
#include "common/strings.h"
#include "common/unique_fd.h"
#include "dnsrun/socket_owner.h"
#include "safe/executable.h"
#include "safe/paths.h"

namespace vntl::dnsrun {
namespace {

// The configuration path in the form a running server is recorded under:
// cleaned and with its links resolved. When resolution fails the cleaned
// path stands, which matches no running server.
std::string ResolvedForm(const std::string& conf) {
  std::string cleaned = common::Clean(conf);
  auto resolved = common::EvalSymlinks(cleaned);
  return resolved ? *resolved : cleaned;
}

// The process id a pid file holds, or 0 for anything else.
pid_t ReadPidFile(const std::string& path) {
  Result<std::string> text = common::ReadFile(path);
  if (!text) return 0;
  std::string_view digits = common::TrimSpace(*text);
  int pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 1) return 0;
  return pid;
}

// Whether the process is this user's: its /proc folder belongs to the
// effective user id it runs as.
bool OwnedByMe(pid_t pid) {
  struct stat st;
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

// Waits until the process behind pidfd has ended, at most `limit`.
bool WaitEnded(int pidfd, Duration limit) {
  pollfd p{pidfd, POLLIN, 0};
  const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
  return ::poll(&p, 1, ms) == 1;
}

}  // namespace

Spawner::Spawner() : thread_([this](std::stop_token stop) { run(stop); }) {}

Spawner::~Spawner() {
  thread_.request_stop();
  wake_.notify_all();
}

Result<std::unique_ptr<platform::Child>> Spawner::Start(const std::vector<std::string>& argv,
                                                        const platform::RunOptions& options) {
  Job job{argv, options, {}};
  auto done = job.done.get_future();
  {
    common::MutexLock lock(mu_);
    jobs_.push_back(&job);
  }
  wake_.notify_all();
  return done.get();
}

void Spawner::run(std::stop_token stop) {
  for (;;) {
    Job* job;
    {
      common::MutexLock lock(mu_);
      wake_.wait(mu_, stop, [this] {
        mu_.AssertHeld();
        return !jobs_.empty();
      });
      // Jobs still queued when the spawner goes are run all the same: their
      // callers wait for an answer, and the owner stops what they start.
      if (jobs_.empty()) return;
      job = jobs_.front();
      jobs_.pop_front();
    }
    job->done.set_value(platform::Child::Start(job->argv, job->options));
  }
}

std::string PidFilePath(const std::string& resolvedConf) { return resolvedConf + ".pid"; }

bool RunsConfiguration(std::string_view cmdline, const std::string& resolvedConf) {
  std::vector<std::string> args = common::Split(cmdline, std::string_view("\0", 1));
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if ((args[i] == "-conf" || args[i] == "-c") && args[i + 1] == resolvedConf) return true;
  }
  return false;
}

pid_t StopOrphan(const std::string& resolvedConf, Duration limit) {
  const pid_t pid = ReadPidFile(PidFilePath(resolvedConf));
  if (pid == 0 || pid == ::getpid()) return 0;
  // Pinned first, so that a process that ends and whose id is reused after
  // the checks below is never the one signalled.
  common::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) return 0;
  Result<std::string> cmdline = common::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  if (!cmdline || !OwnedByMe(pid) || !RunsConfiguration(*cmdline, resolvedConf)) return 0;
  if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) != 0) return 0;
  (void)WaitEnded(pidfd.get(), limit);
  return pid;
}

Runner::Runner(std::string binary, common::OS os) : binary(std::move(binary)), os(os) {}

Runner::~Runner() {
  Stop();
  // Every child is dead now, so each reaper ends at once.
  reapers.Close();
}

Result<void> Runner::validateDNSBinary(const std::string& path) const {
  return safe::ValidateExecutable(path, safe::AllowedExecutableRoots({}, os));
}

Result<void> Runner::startLocked(const std::string& confPath) {
  if (binary.empty()) return Fail("dns binary path is not configured");
  if (auto ok = validateDNSBinary(binary); !ok) return Fail(ok.error());

  const std::vector<std::string> roots = safe::DravikfileTrustedRoots(os);
  const std::string cleaned = common::Clean(confPath);
  if (auto ok = safe::PathUnderRoots(cleaned, roots); !ok) return FailWrap("dravikfile", ok.error());
  auto resolved = common::EvalSymlinks(cleaned);
  if (!resolved) return FailWrap("dravikfile", resolved.error());
  if (auto ok = safe::PathUnderRoots(*resolved, roots); !ok) {
    return FailWrap("dravikfile", ok.error());
  }
  struct stat st;
  if (::stat(resolved->c_str(), &st) != 0) {
    return FailWrap("dravikfile", Error::Sys("stat", *resolved, errno));
  }

  stopLocked();
  // A server an agent that died left running would share the port with
  // the new one and answer half the queries from an old configuration.
  (void)StopOrphan(*resolved);
  auto child = spawner.Start({binary, "-conf", *resolved}, platform::RunOptions::Silent());
  if (!child) return Fail(child.error());

  cmd = std::shared_ptr<platform::Child>(std::move(*child));
  conf = *resolved;
  exitCh = std::make_shared<ExitSignal>();
  // Plain write: a torn file reads as no process and is ignored.
  pidFile = PidFilePath(*resolved);
  (void)common::WriteFile(pidFile, std::to_string(cmd->pid()) + "\n", 0600);
  // The child is waited for even when no reaper can start: stopLocked
  // waits, and the destructor of a child that was never waited for reaps it.
  reapers.Go([this, c = cmd, e = exitCh](std::stop_token) { reap(c, e); });
  return {};
}

void Runner::stopLocked() {
  if (cmd && cmd->pid() > 0) {
    cmd->Kill();
    (void)cmd->Wait();  // its outcome is of no interest; the reaper may wait too
  }
  cmd.reset();
  conf.clear();
  exitCh.reset();
  if (!pidFile.empty()) (void)::unlink(pidFile.c_str());
  pidFile.clear();
}

void Runner::reap(std::shared_ptr<platform::Child> child, std::shared_ptr<ExitSignal> exited) {
  (void)child->Wait();
  // Fired before taking the lock, so a Sync that holds it sees the end at once.
  exited->fired.store(true);
  common::MutexLock lock(mu);
  if (cmd == child) {
    cmd.reset();
    conf.clear();
    exitCh.reset();
  }
}

Result<void> Runner::Sync(bool want, const std::string& confPath) {
  common::MutexLock lock(mu);
  if (!want) {
    stopLocked();
    return {};
  }
  // The recorded path is resolved, so compare with the resolved form of the
  // given one: a path that resolution changes still counts as the same file.
  // A missing exit signal counts as not fired.
  const bool running = cmd && conf == ResolvedForm(confPath) &&
                       !(exitCh && exitCh->fired.load()) && cmd->pid() > 0;
  if (running) return {};
  return startLocked(confPath);
}

Result<void> Runner::Restart(const std::string& confPath) {
  common::MutexLock lock(mu);
  stopLocked();
  return startLocked(confPath);
}

void Runner::Stop() {
  common::MutexLock lock(mu);
  stopLocked();
}

Result<void> Runner::HoldsListenAddress(std::string_view listen) const {
  std::shared_ptr<platform::Child> child;
  std::shared_ptr<ExitSignal> exited;
  {
    common::MutexLock lock(mu);
    child = cmd;
    exited = exitCh;
  }
  if (!child || !exited || exited->fired.load()) {
    // A server that could not bind has exited; whoever holds the address
    // instead is what the user needs to hear about.
    Result<void> other = ProcessHoldsListen(0, listen);
    if (!other && other.error().Is(ErrHeldByAnother)) return other;
    return Fail("dns server is not running");
  }
  Result<void> holds = ProcessHoldsListen(child->pid(), listen);
  // Not reaped during the look, so the id was still the server's.
  if (exited->fired.load()) return Fail("dns server is not running");
  return holds;
}

bool Runner::Running() const {
  common::MutexLock lock(mu);
  return cmd != nullptr;
}

pid_t Runner::Pid() const {
  common::MutexLock lock(mu);
  return cmd ? cmd->pid() : 0;
}

Result<void> Sync(Runner* r, bool want, const std::string& conf) {
  return r == nullptr ? Result<void>() : r->Sync(want, conf);
}

Result<void> Restart(Runner* r, const std::string& conf) {
  return r == nullptr ? Result<void>() : r->Restart(conf);
}

void Stop(Runner* r) {
  if (r != nullptr) r->Stop();
}

}  // namespace vntl::dnsrun
