#include "platform/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// One captured stream: its pipe and the text read from it so far.
struct Stream {
  UniqueFd fd;
  std::string* text;
};

// Reads what one poll reported ready; closes the stream at end of file.
void ReadReady(Stream& s) {
  char buf[65536];
  ssize_t n = ::read(s.fd.get(), buf, sizeof(buf));
  if (n > 0) {
    s.text->append(buf, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    s.fd.Reset();
  }
}

// Takes what the child wrote before it ended, without blocking: at most one
// pipe buffer per stream, so a grandchild that keeps writing cannot hold
// Run here.
void Drain(std::vector<Stream>& streams) {
  constexpr int kMaxReads = 16;
  for (Stream& s : streams) {
    for (int i = 0; i < kMaxReads && s.fd.valid(); ++i) {
      struct pollfd p = {s.fd.get(), POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      ReadReady(s);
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
// until the deadline, when a child still running is killed. Returns once
// the child has ended or been killed; the caller reaps it.
void Watch(pid_t pid, int pidfd, std::vector<Stream>& streams, std::optional<SteadyTime> deadline) {
  bool exited = false;
  for (;;) {
    if (Expired(deadline)) {
      // The child is not reaped yet, so its id is still ours to signal.
      if (!exited) ::kill(pid, SIGKILL);
      Drain(streams);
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
        if (s.fd.get() == p.fd) ReadReady(s);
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
  Watch(child->pid, pidfd->get(), streams, deadline);
  int status = internal::WaitPid(child->pid);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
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
  return std::unique_ptr<Child>(new Child(child->pid, pidfd->Release()));
}

Child::~Child() {
  if (!Exited()) {
    Kill();
    Wait();
  }
  ::close(pidfd_);
}

void Child::Kill() {
  std::lock_guard lock(mu_);
  // Until Wait reaps it under this lock the id cannot be reused.
  if (!status_) ::kill(pid_, SIGKILL);
}

Result<void> Child::Wait() {
  // Block on the process descriptor without reaping, so Kill can still
  // signal safely meanwhile and several waiters can wake on the same exit.
  struct pollfd p = {pidfd_, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(mu_);
  if (!status_) status_ = internal::WaitStatusResult(internal::WaitPid(pid_));
  return *status_;
}

bool Child::Exited() const {
  std::lock_guard lock(mu_);
  return status_.has_value();
}

}  // namespace vntl::platform
