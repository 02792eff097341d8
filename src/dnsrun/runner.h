#ifndef VNTL_DNSRUN_RUNNER_H_
#define VNTL_DNSRUN_RUNNER_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/host_os.h"
#include "common/mutex.h"
#include "common/task_group.h"
#include "common/thread_annotations.h"
#include "common/time.h"
#include "platform/process.h"

// Runs the DNS server executable as a child of the agent, one at a time.
namespace vntl::dnsrun {

// ExitSignal fires once, when the child it belongs to has exited.
struct ExitSignal {
  std::atomic<bool> fired{false};
};

// Spawner starts child processes from one thread of its own that lives as
// long as the spawner. A child's parent-death signal follows the thread
// that started it, not the process: a server started from a task thread
// (onReady's, a click's) would be killed when that thread ends, long before
// the agent does. Start may be called from any thread; the destructor
// joins the thread.
class Spawner {
 public:
  Spawner();
  ~Spawner();
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

  // platform::Child::Start, run on the spawner's thread.
  Result<std::unique_ptr<platform::Child>> Start(const std::vector<std::string>& argv,
                                                 const platform::RunOptions& options) EXCLUDES(mu_);

 private:
  struct Job {
    const std::vector<std::string>& argv;
    const platform::RunOptions& options;
    std::promise<Result<std::unique_ptr<platform::Child>>> done;
  };
  void run(std::stop_token stop) EXCLUDES(mu_);

  common::Mutex mu_;
  std::condition_variable_any wake_;
  std::deque<Job*> jobs_ GUARDED_BY(mu_);
  std::jthread thread_;  // last: it uses the members above
};

// The file beside the configuration that names the running server's
// process ("<configuration>.pid"), so that the next agent can find a
// server an agent that died left behind.
std::string PidFilePath(const std::string& resolvedConf);

// StopOrphan stops the server a previous run left behind: the process the
// pid file names, when it belongs to this user and its command line runs
// this configuration ("-conf CONF" of the wrapper or "-c CONF" of the
// server it became). It is killed and waited for (at most `limit`) so its
// sockets are free. Returns the pid stopped, or 0 when there was none.
pid_t StopOrphan(const std::string& resolvedConf, Duration limit = std::chrono::seconds(2));

// Whether a command line (NUL-separated, as /proc/PID/cmdline holds it)
// runs the server on `resolvedConf`.
bool RunsConfiguration(std::string_view cmdline, const std::string& resolvedConf);

// Runner keeps at most one DNS server running on a trusted configuration
// file: it starts it with exactly "-conf PATH", notices when it has exited,
// restarts it when asked and kills it (SIGKILL, then waits) when told to
// stop. It never restarts a server on its own. Before each start it stops
// a server of a previous run that the pid file beside the configuration
// names (StopOrphan), and it keeps that file naming its own server.
//
// Sync, Restart and Stop may be called from any thread; each holds the
// runner's lock for its whole run, killing and starting included, so calls
// never overlap. The destructor stops the server and joins every reaper.
// Servers are started from the spawner's thread, which lives as long as the
// runner: a server is killed when the thread that started it ends, so it
// dies with the agent but not with a refresh task.
class Runner {
 public:
  // binary: the DNS server executable, as the path set holds it; `os`
  // chooses the trusted folders it and the configuration must lie in.
  explicit Runner(std::string binary, common::OS os = common::HostOS());
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Sync with want false stops the server. With want true it starts the
  // server on conf unless it already runs on that very file (conf cleaned
  // and its links resolved). Errors are startLocked's; a failed check
  // leaves a running server alone.
  Result<void> Sync(bool want, const std::string& conf) EXCLUDES(mu);

  // Restart stops any running server, then starts one on conf and returns
  // the start error, if any; the old server is gone either way.
  Result<void> Restart(const std::string& conf) EXCLUDES(mu);

  // Stop kills the running server, if any, and waits for it to end.
  void Stop() EXCLUDES(mu);

  // HoldsListenAddress tells whether the running server itself holds the
  // sockets of `listen` (vntl_config.listen, "127.0.0.1:53"): every UDP
  // socket bound there and every TCP socket listening there belongs to the
  // server process, and there is one of each (ProcessHoldsListen). Only
  // then may the system be pointed at the local address: another program
  // that bound it first would get the machine's DNS. It reads the kernel's
  // socket tables and the server's descriptors, which the agent's user may
  // read since the server holds no capability. Right after a start the
  // server may not have bound yet, and it says no until it has. Errors:
  // ProcessHoldsListen's errors, among them ErrHeldByAnother also when no
  // server of this runner is running but another process holds the
  // address; otherwise "dns server is not running". Any thread;
  // the lock is held only to look at the recorded server.
  Result<void> HoldsListenAddress(std::string_view listen) const EXCLUDES(mu);

  // Whether a server is recorded as running (until its reaper notices its
  // end), and its process id (0 when none).
  bool Running() const EXCLUDES(mu);
  pid_t Pid() const EXCLUDES(mu);

 private:
  // Checks the executable and conf, stops the old server and starts a new
  // one. Errors: "dns binary path is not configured"; the executable
  // check's error unchanged; "dravikfile: %w" around a path or file-status
  // error; the start error unchanged. Nothing running is touched before the
  // checks have passed.
  Result<void> startLocked(const std::string& conf) REQUIRES(mu);
  // Kills and waits for the recorded server, then forgets it.
  void stopLocked() REQUIRES(mu);
  // One per child, on a thread of its own: waits for the
  // child's end, fires its exit signal, then forgets the child unless a
  // newer one replaced it.
  void reap(std::shared_ptr<platform::Child> child, std::shared_ptr<ExitSignal> exited)
      EXCLUDES(mu);
  Result<void> validateDNSBinary(const std::string& path) const;

  const std::string binary;
  const common::OS os;
  mutable common::Mutex mu;
  std::shared_ptr<platform::Child> cmd GUARDED_BY(mu);
  std::string conf GUARDED_BY(mu);  // cleaned, links resolved; "" when none runs
  std::shared_ptr<ExitSignal> exitCh GUARDED_BY(mu);
  std::string pidFile GUARDED_BY(mu);  // written for the running server; "" when none

  Spawner spawner;
  // The reapers; declared last so they are joined before the fields
  // they touch go away.
  common::TaskGroup reapers;
};

// The operations on a runner the controller may not have: with no runner
// they do nothing and succeed.
Result<void> Sync(Runner* r, bool want, const std::string& conf);
Result<void> Restart(Runner* r, const std::string& conf);
void Stop(Runner* r);

}  // namespace vntl::dnsrun

#endif  // VNTL_DNSRUN_RUNNER_H_
