#ifndef VNTL_PLATFORM_PROCESS_H_
#define VNTL_PLATFORM_PROCESS_H_

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "common/unique_fd.h"
#include "common/time.h"

namespace vntl::platform {

// Where one standard stream of a child goes.
enum class Stdio {
  kInherit,  // the parent's own stream
  kNull,     // /dev/null
  kCapture,  // a pipe read into RunResult (stdout and stderr only)
};

// What Run captures at most, by default: system tools print a few
// kilobytes; a child that prints more is broken or hostile.
inline constexpr size_t kDefaultMaxOutput = 4 << 20;

// How Run starts and watches a child. The defaults inherit all three
// streams, the environment and the working directory, with no time limit.
struct RunOptions {
  Stdio in = Stdio::kInherit;
  Stdio out = Stdio::kInherit;
  Stdio err = Stdio::kInherit;
  // With out and err both kCapture: one pipe for both, read into
  // RunResult::out in the order the child wrote (like "2>&1").
  bool combine = false;
  // The child's whole environment as "NAME=value" entries; unset inherits.
  std::optional<std::vector<std::string>> env;
  // The child's working directory; empty inherits.
  std::string dir;
  // After this long the child is sent SIGKILL and reaped; its result then
  // reads "signal: killed". Output still arriving from grandchildren that
  // hold the pipes is no longer waited for. Without a limit, Run waits
  // until the captured pipes close, even after the child itself has ended.
  std::optional<Duration> timeout;
  // The most bytes Run captures, stdout and stderr together. A child that
  // writes more is sent SIGKILL and reaped, the captured text keeps the
  // first maxOutput bytes, and the result reads "captured output exceeds
  // N bytes" whatever the child's own outcome.
  size_t maxOutput = kDefaultMaxOutput;

  // Standard output captured; stdin and stderr go to /dev/null.
  static RunOptions Output();
  // Standard output and error captured together; stdin from /dev/null.
  static RunOptions CombinedOutput();
  // Standard output and error captured each on its own; stdin from /dev/null.
  static RunOptions SeparateOutput();
  // All three streams on /dev/null.
  static RunOptions Silent();

  // These options with a time limit.
  RunOptions WithTimeout(Duration limit) const;
};

// What a finished Run reports. The captured text is kept whatever the outcome.
struct RunResult {
  std::string out;  // captured stdout, or stdout and stderr when combined
  std::string err;  // captured stderr when captured on its own
  // Success on exit status 0. Otherwise "exit status N", "signal: killed"
  // (or the signal's name), "captured output exceeds N bytes", or why the
  // child could not be started:
  // `exec: "name": executable file not found in $PATH`,
  // "fork/exec PATH: <system error>", "exec: no command".
  Result<void> status;
  // The exit code when the child exited on its own, -1 otherwise.
  int exitCode = -1;

  bool ok() const { return status.has_value(); }
};

// Run starts argv[0] with the arguments argv[1..] (no shell is involved;
// a name without a slash is looked up in $PATH of this process), waits for
// it and returns its outcome. Never throws; safe to call from any thread.
// No descriptor of this process other than the three chosen streams reaches
// the child.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// The seam through which modules run system tools; tests substitute fakes.
using CommandRunner =
    std::function<RunResult(const std::vector<std::string>& argv, const RunOptions& options)>;

// The real runner: Run.
CommandRunner DefaultRunner();

// StartDetached starts argv with all three streams on /dev/null and returns
// at once; a background thread reaps the child when it ends, so no zombie
// remains. Fails only when the child cannot be started (texts as for Run).
Result<void> StartDetached(const std::vector<std::string>& argv);

// The seam through which modules start a program and leave it alone (never
// waited for); the real one is StartDetached.
using Starter = std::function<Result<void>(const std::vector<std::string>& argv)>;

// Child is a started process that runs until it ends or is killed. Kill and
// Wait may be called from any threads at the same time (a reaper thread in
// Wait while another thread kills): the process id is never signalled after
// it has been reaped, so a recycled id is never hit.
class Child {
 public:
  // Starts argv like Run does. Capturing output and a time limit are not
  // available here: out, err == kCapture and timeout are refused with
  // "start: output capture and time limits need Run".
  static Result<std::unique_ptr<Child>> Start(const std::vector<std::string>& argv,
                                              const RunOptions& options = {});

  // A child that was never waited for is killed and reaped here.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Sends SIGKILL unless the child has already been reaped.
  void Kill() EXCLUDES(mu_);

  // Blocks until the child has ended and returns its outcome, as
  // RunResult::status reads. Every call, from any thread, returns the same.
  Result<void> Wait() EXCLUDES(mu_);

  // True once Wait has reaped the child.
  bool Exited() const EXCLUDES(mu_);

 private:
  Child(pid_t pid, common::UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

  const pid_t pid_;
  const common::UniqueFd pidfd_;  // refers to this child even after its id is reused
  mutable common::Mutex mu_;
  std::optional<Result<void>> status_ GUARDED_BY(mu_);  // set once reaped
};

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_PROCESS_H_
