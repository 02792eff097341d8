#include "dnsrun/runner.h"

#include <sys/stat.h>

#include <cerrno>
#include <future>

#include "common/path.h"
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

}  // namespace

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
  // The server is started by the thread that then waits for it: the server
  // asks to be killed when the thread that started it ends, and a refresh
  // may run on a task that ends long before the agent does.
  auto started = std::make_shared<std::promise<Result<std::shared_ptr<platform::Child>>>>();
  std::future<Result<std::shared_ptr<platform::Child>>> child = started->get_future();
  auto exited = std::make_shared<ExitSignal>();
  const std::vector<std::string> argv = {binary, "-conf", *resolved};
  const bool going = reapers.Go([this, argv, started, exited](std::stop_token) {
    auto c = platform::Child::Start(argv, platform::RunOptions::Silent());
    if (!c) {
      started->set_value(std::unexpected(c.error()));
      return;
    }
    std::shared_ptr<platform::Child> running(std::move(*c));
    started->set_value(running);
    reap(running, exited);
  });
  if (!going) return Fail("no thread to start the dns server on");
  Result<std::shared_ptr<platform::Child>> result = child.get();
  if (!result) return Fail(result.error());

  cmd = *result;
  conf = *resolved;
  exitCh = exited;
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
  if (!child || !exited || exited->fired.load()) return Fail("dns server is not running");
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
