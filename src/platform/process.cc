#include "platform/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/spawn.h"

namespace vntl::platform {

using internal::UniqueFd;

RunOptions RunOptions::Output() {
  RunOptions o;
  o.in = Stdio::kNull;
  o.out = Stdio::kCapture;
  o.err = Stdio::kNull;
  return o;
}

RunOptions RunOptions::SeparateOutput() {
  RunOptions o;
  o.in = Stdio::kNull;
  o.out = Stdio::kCapture;
  o.err = Stdio::kCapture;
  return o;
}

RunOptions RunOptions::Silent() {
  RunOptions o;
  o.in = o.out = o.err = Stdio::kNull;
  return o;
}

RunOptions RunOptions::CombinedOutput() {
  RunOptions o;
  o.in = Stdio::kNull;
  o.out = Stdio::kCapture;
  o.err = Stdio::kCapture;
  o.combine = true;
  return o;
}

RunOptions RunOptions::WithTimeout(Duration limit) const {
  RunOptions o = *this;
  o.timeout = limit;
  return o;
}

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// One captured stream: its pipe and the text read from it so far.
struct Stream {
  UniqueFd fd;
  std::string* text;
};

// The bytes all streams together may still capture.
struct Budget {
  size_t left;
  bool exceeded = false;
};

// Reads what one poll reported ready, within the budget; closes the stream
// at end of file.
void ReadReady(Stream& s, Budget& budget) {
  char buf[65536];
  ssize_t n = ::read(s.fd.get(), buf, sizeof(buf));
  if (n > 0) {
    const size_t take = std::min(static_cast<size_t>(n), budget.left);
    s.text->append(buf, take);
    budget.left -= take;
    if (take < static_cast<size_t>(n)) budget.exceeded = true;
  } else if (n == 0 || errno != EINTR) {
    s.fd.Reset();
  }
}

// Takes what the child wrote before it ended, without blocking: at most one
// pipe buffer per stream, so a grandchild that keeps writing cannot hold
// Run here.
void Drain(std::vector<Stream>& streams, Budget& budget) {
  constexpr int kMaxReads = 16;
  for (Stream& s : streams) {
    for (int i = 0; i < kMaxReads && s.fd.valid() && !budget.exceeded; ++i) {
      struct pollfd p = {s.fd.get(), POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      ReadReady(s, budget);
    }
  }
}

bool Expired(const std::optional<SteadyTime>& deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

int PollTimeout(const std::optional<SteadyTime>& deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
}

// Reads the capture pipes until they close and the child has ended, or
// until the deadline or the output budget runs out, when a child still
// running is killed. Returns once the child has ended or been killed; the
// caller reaps it.
void Watch(pid_t pid, int pidfd, std::vector<Stream>& streams, std::optional<SteadyTime> deadline,
           Budget& budget) {
  bool exited = false;
  for (;;) {
    if (budget.exceeded) {
      // Nothing more is read: closing the pipes lets any writer left fail.
      if (!exited) ::kill(pid, SIGKILL);
      streams.clear();
      return;
    }
    if (Expired(deadline)) {
      // The child is not reaped yet, so its id is still ours to signal.
      if (!exited) ::kill(pid, SIGKILL);
      Drain(streams, budget);
      return;
    }
    std::vector<struct pollfd> fds;
    if (!exited) fds.push_back({pidfd, POLLIN, 0});
    for (Stream& s : streams) {
      if (s.fd.valid()) fds.push_back({s.fd.get(), POLLIN, 0});
    }
    if (fds.empty()) return;
    int n = ::poll(fds.data(), fds.size(), PollTimeout(deadline));
    if (n < 0 && errno != EINTR) {
      // Cannot watch any more: stop reading and let the caller's wait block.
      streams.clear();
      return;
    }
    if (n <= 0) continue;  // interrupted, or time is up (checked above)
    for (const struct pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == pidfd) {
        exited = true;
        continue;
      }
      for (Stream& s : streams) {
        if (s.fd.get() == p.fd) ReadReady(s, budget);
      }
    }
  }
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  std::optional<SteadyTime> deadline;
  if (options.timeout) deadline = std::chrono::steady_clock::now() + *options.timeout;
  auto child = internal::Spawn(argv, options);
  if (!child) {
    result.status = std::unexpected(child.error());
    return result;
  }
  auto pidfd = internal::OpenPidfd(child->pid);
  if (!pidfd) {
    result.status = std::unexpected(pidfd.error());
    return result;
  }
  std::vector<Stream> streams;
  if (child->out.valid()) streams.push_back({std::move(child->out), &result.out});
  if (child->err.valid()) streams.push_back({std::move(child->err), &result.err});
  Budget budget{options.maxOutput};
  Watch(child->pid, pidfd->get(), streams, deadline, budget);
  int status = internal::WaitPid(child->pid);
  if (budget.exceeded) {
    result.status = Failf("captured output exceeds {} bytes", options.maxOutput);
    return result;
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.status = internal::WaitStatusResult(status);
  return result;
}

CommandRunner DefaultRunner() { return &Run; }

Result<void> StartDetached(const std::vector<std::string>& argv) {
  RunOptions options;
  options.in = options.out = options.err = Stdio::kNull;
  auto child = internal::Spawn(argv, options);
  if (!child) return std::unexpected(child.error());
  // The reaper owns nothing but the id; it outlives no object.
  std::thread([pid = child->pid] { internal::WaitPid(pid); }).detach();
  return {};
}

Result<std::unique_ptr<Child>> Child::Start(const std::vector<std::string>& argv,
                                            const RunOptions& options) {
  if (options.out == Stdio::kCapture || options.err == Stdio::kCapture || options.timeout) {
    return std::unexpected(Error("start: output capture and time limits need Run"));
  }
  auto child = internal::Spawn(argv, options);
  if (!child) return std::unexpected(child.error());
  auto pidfd = internal::OpenPidfd(child->pid);
  if (!pidfd) return std::unexpected(pidfd.error());
  return std::unique_ptr<Child>(new Child(child->pid, std::move(*pidfd)));
}

Child::~Child() {
  if (!Exited()) {
    Kill();
    Wait();
  }
}

void Child::Kill() {
  common::MutexLock lock(mu_);
  // Until Wait reaps it under this lock the id cannot be reused.
  if (!status_) ::kill(pid_, SIGKILL);
}

Result<void> Child::Wait() {
  // Block on the process descriptor without reaping, so Kill can still
  // signal safely meanwhile and several waiters can wake on the same exit.
  struct pollfd p = {pidfd_.get(), POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  common::MutexLock lock(mu_);
  if (!status_) status_ = internal::WaitStatusResult(internal::WaitPid(pid_));
  return *status_;
}

bool Child::Exited() const {
  common::MutexLock lock(mu_);
  return status_.has_value();
}

}  // namespace vntl::platform
