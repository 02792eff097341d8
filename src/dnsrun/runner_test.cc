/*
 * Tests Runner against a shell script in a temporary home folder laid out as the product folder,
 * with every runner given kDarwin. The script appends its pid and arguments to starts.log and then
 * execs sleep, so the logged pid stays the runner's child. The tests check that one server is kept
 * per resolved file, that it is started again after a crash and replaced on another file, and that
 * refused checks, concurrent callers and destruction behave as the header states. They also cover
 * RunsConfiguration's argument matching and StopOrphan's handling of pid files.
 */
#include "dnsrun/runner.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/strings.h"
#include "platform/process.h"
#include "testing/temp_dir.h"

namespace vntl::dnsrun {
namespace {

// Signal 0 only tests that the process exists, and an unreaped zombie still passes. That is why
// Ended looks at the process state instead.
bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Whether the process has ended, a zombie not yet reaped included.
bool Ended(pid_t pid) {
  std::string stat = common::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // The command name in /proc/PID/stat sits in parentheses and may itself hold ")" or spaces, so
  // the last ")" marks where the state letter follows. For example, "1234 (sh) Z ..." counts as
  // ended, and so does an unreadable file, which reads as empty.
  size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

// Waits for something another thread brings about; fails the test after 10 s.
template <typename F>
void WaitFor(F done) {
  // 1000 tries of 10 ms make the 10 s; done is asked once more after the loop, so a success on the
  // last wait still passes.
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(done());
}

// A home folder whose product folder holds a stand-in DNS server that notes
// each start ("PID ARGS") and then sleeps in the same process.
class RunnerTest : public ::testing::Test {
 protected:
  // HOME points into the temporary folder. The tests expect files in this home's product folder to
  // pass the runner's checks and files elsewhere in the temporary folder to fail.
  RunnerTest()
      : home_("HOME", tmp_.MakeDir("home").c_str()),
        root_(tmp_.MakeDir("home/Library/Application Support/Vantrel")),
        server_(tmp_.WriteFile("home/Library/Application Support/Vantrel/bin/fake-dns",
                               "#!/bin/sh\n"
                               "echo \"$$ $*\" >> \"$(dirname \"$0\")/starts.log\"\n"
                               "exec sleep 1000\n",
                               0755)),
        conf_(tmp_.WriteFile("home/Library/Application Support/Vantrel/VNTLConfigfile", "-- a\n")) {}

  // One entry per start: the arguments it was given. A start shows once the
  // stand-in has run its first line; this waits for `n` of them.
  std::vector<std::string> Starts(size_t n) const {
    std::vector<std::string> out;
    // Starts() is reread until it holds at least n entries; the whole log is returned, not just n
    // lines.
    WaitFor([&] { return (out = Starts()).size() >= n; });
    return out;
  }
  std::vector<std::string> Starts() const {
    auto log = common::ReadFile(root_ + "/bin/starts.log");
    std::vector<std::string> out;
    if (!log) return out;
    // Drops the pid before the first space, leaving "-conf PATH" as the runner passed it.
    for (const auto& line : common::Lines(*log)) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }

  testing::TempDir tmp_;
  testing::ScopedEnv home_;
  const std::string root_;
  const std::string server_;
  const std::string conf_;
};

TEST_F(RunnerTest, SyncStartsOnceForTheSameFile) {
  Runner r(server_, common::OS::kDarwin);
  ASSERT_TRUE(r.Sync(true, conf_).has_value());
  // The second Sync finds the server running on the same resolved file and starts nothing, so only
  // one start is logged.
  ASSERT_TRUE(r.Sync(true, conf_).has_value());
  EXPECT_TRUE(r.Running());
  EXPECT_EQ(Starts(1), std::vector<std::string>{"-conf " + conf_});
}

// The recorded file is resolved; a path that cleaning or a link changes
// still names the running server's file and must not restart it on every
// refresh.
TEST_F(RunnerTest, SyncKeepsTheServerForAnotherSpellingOfItsFile) {
  const std::string link = tmp_.Symlink(conf_, "home/Library/Application Support/Vantrel/current");
  Runner r(server_, common::OS::kDarwin);
  ASSERT_TRUE(r.Sync(true, link).has_value());
  const pid_t pid = r.Pid();
  ASSERT_TRUE(r.Sync(true, link).has_value());
  // "//./" and "/../Vantrel/" both clean to conf_, and the link resolves to it, so each spelling
  // matches the recorded file.
  ASSERT_TRUE(r.Sync(true, root_ + "//./VNTLConfigfile").has_value());
  ASSERT_TRUE(r.Sync(true, root_ + "/../Vantrel/VNTLConfigfile").has_value());
  ASSERT_TRUE(r.Sync(true, conf_).has_value());
  EXPECT_EQ(r.Pid(), pid);
  EXPECT_EQ(Starts(1), std::vector<std::string>{"-conf " + conf_});  // the link's target
}

TEST_F(RunnerTest, SyncStartsAgainAfterACrash) {
  Runner r(server_, common::OS::kDarwin);
  ASSERT_TRUE(r.Sync(true, conf_).has_value());
  const pid_t first = r.Pid();
  Starts(1);
  // Killed outside the runner, as a crash would be; only the reaper learns of it.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // Running turns false only once the reaper has waited for the child and cleared cmd; before
  // that, Sync could still count it as running until the exit signal fires.
  WaitFor([&] { return !r.Running(); });  // the reaper noticed
  ASSERT_TRUE(r.Sync(true, conf_).has_value());
  EXPECT_NE(r.Pid(), first);
  EXPECT_EQ(Starts(2).size(), 2u);
}

TEST_F(RunnerTest, SyncOnAnotherFileReplacesTheServer) {
  const std::string other = tmp_.WriteFile("home/Library/Application Support/Vantrel/other", "");
  Runner r(server_, common::OS::kDarwin);
  ASSERT_TRUE(r.Sync(true, conf_).has_value());
  const pid_t first = r.Pid();
  Starts(1);
  ASSERT_TRUE(r.Sync(true, other).has_value());
  // Dead and not even a zombie, because stopLocked waits for the old child before the new one
  // starts.
  EXPECT_FALSE(Alive(first));  // killed and reaped before the new one started
  EXPECT_TRUE(Alive(r.Pid()));
  EXPECT_EQ(Starts(2), (std::vector<std::string>{"-conf " + conf_, "-conf " + other}));
}

TEST_F(RunnerTest, SyncWithoutWantStops) {
  Runner r(server_, common::OS::kDarwin);
  ASSERT_TRUE(r.Sync(true, conf_).has_value());
  const pid_t pid = r.Pid();
  ASSERT_TRUE(r.Sync(false, conf_).has_value());
  EXPECT_FALSE(r.Running());
  EXPECT_FALSE(Alive(pid));
}

TEST_F(RunnerTest, RefusedChecksLeaveARunningServerAlone) {
  const std::string outside = tmp_.WriteFile("elsewhere/VNTLConfigfile", "");
  const std::string escaping = tmp_.Symlink(outside, "home/Library/Application Support/Vantrel/escape");
  const std::string missing = root_ + "/missing";
  const std::string stray = tmp_.WriteFile("bin/fake-dns", "#!/bin/sh\n", 0755);
  const struct {
    std::string binary;
    std::string conf;
    std::string want;
  } cases[] = {
      {server_, outside, "dravikfile: path outside trusted locations"},
      {server_, escaping, "dravikfile: path outside trusted locations"},
      {server_, missing, "dravikfile: lstat " + missing + ": no such file or directory"},
      {"", conf_, "dns binary path is not configured"},
      {stray, conf_, "executable outside allowed locations"},
      {root_ + "/bin", conf_, "executable path is a directory"},
  };
  for (const auto& c : cases) {
    Runner r(c.binary, common::OS::kDarwin);
    Runner good(server_, common::OS::kDarwin);
    ASSERT_TRUE(good.Sync(true, conf_).has_value());
    // The configuration cases fail on the running runner itself and the binary cases fail on a
    // second runner. Either way the checks fail before stopLocked, so the running server must
    // survive.
    auto res = (c.binary == server_ ? good : r).Sync(true, c.conf);
    ASSERT_FALSE(res.has_value()) << c.want;
    EXPECT_EQ(res.error().message(), c.want);
    EXPECT_TRUE(good.Running()) << c.want;
    EXPECT_TRUE(Alive(good.Pid())) << c.want;
  }
}

TEST_F(RunnerTest, RestartLeavesNoServerWhenTheNewOneFails) {
  const std::string outside = tmp_.WriteFile("elsewhere/VNTLConfigfile", "");
  Runner r(server_, common::OS::kDarwin);
  ASSERT_TRUE(r.Sync(true, conf_).has_value());
  const pid_t pid = r.Pid();
  // Restart stops first, so a refused configuration leaves no server at all.
  auto res = r.Restart(outside);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message(), "dravikfile: path outside trusted locations");
  EXPECT_FALSE(r.Running());
  EXPECT_FALSE(Alive(pid));
}

TEST_F(RunnerTest, AStartErrorLeavesNothingRecorded) {
  // The file lies in the trusted folder and passes validation, but mode 0644 makes the exec fail.
  // cmd is set only after a successful start.
  const std::string notExecutable =
      tmp_.WriteFile("home/Library/Application Support/Vantrel/bin/plain-file", "", 0644);
  Runner r(notExecutable, common::OS::kDarwin);
  auto res = r.Sync(true, conf_);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message(), "fork/exec " + notExecutable + ": permission denied");
  EXPECT_FALSE(r.Running());
}

TEST_F(RunnerTest, RestartKeepsExactlyOneServer) {
  Runner r(server_, common::OS::kDarwin);
  std::vector<pid_t> pids;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(r.Restart(conf_).has_value());
    if (!pids.empty()) {
      // Restart kills and waits before starting anew, so the previous server is gone on return.
      EXPECT_FALSE(Alive(pids.back()));  // gone before Restart returned
    }
    pids.push_back(r.Pid());
    Starts(pids.size());
  }
  // The reapers of the killed servers run late; none may forget the newest.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(r.Pid(), pids.back());
  }
  // The same file is already running, so no eleventh start is logged.
  ASSERT_TRUE(r.Sync(true, conf_).has_value());
  EXPECT_EQ(Starts(10).size(), 10u);
  r.Stop();
  EXPECT_FALSE(r.Running());
  for (pid_t pid : pids) EXPECT_FALSE(Alive(pid));
}

TEST_F(RunnerTest, ConcurrentCallersNeverLeaveTwoServers) {
  const std::string other = tmp_.WriteFile("home/Library/Application Support/Vantrel/other", "");
  Runner r(server_, common::OS::kDarwin);
  std::vector<std::jthread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // The offset t makes the four threads run different operations at the same moment.
        switch ((t + i) % 4) {
          case 0: (void)r.Sync(true, conf_); break;
          case 1: (void)r.Sync(true, other); break;
          case 2: (void)r.Restart(conf_); break;
          case 3: r.Stop(); break;
        }
      }
    });
  }
  // Destroying the jthreads joins them, so every call has returned before the check.
  callers.clear();
  ASSERT_TRUE(r.Sync(true, conf_).has_value());
  const pid_t last = r.Pid();
  std::vector<pid_t> alive;
  // The log is scanned until the last server's start shows. Every other logged pid must then be
  // dead, since each earlier server was killed and waited for under the lock.
  WaitFor([&] {
    alive.clear();
    bool seen = false;
    for (const auto& line : common::Lines(common::ReadFile(root_ + "/bin/starts.log").value_or(""))) {
      const pid_t pid = std::stoi(line);
      seen |= pid == last;
      if (Alive(pid)) alive.push_back(pid);
    }
    return seen;
  });
  EXPECT_EQ(alive, std::vector<pid_t>{last});
  r.Stop();
}

TEST_F(RunnerTest, DestroyingTheRunnerStopsTheServer) {
  pid_t pid;
  {
    Runner r(server_, common::OS::kDarwin);
    ASSERT_TRUE(r.Sync(true, conf_).has_value());
    pid = r.Pid();
  }
  // The destructor stops the server and waits for it.
  EXPECT_FALSE(Alive(pid));
}

TEST(RunsConfigurationTest, Table) {
  const std::string conf = "/home/u/.local/state/vantrel/VNTLConfigfile";
  auto cmdline = [](std::vector<std::string> args) {
    std::string out;
    // Each argument is followed by a NUL, as /proc/PID/cmdline holds them.
    for (const auto& a : args) out += a + std::string(1, '\0');
    return out;
  };
  const struct {
    std::string cmdline;
    bool want;
  } cases[] = {
      {cmdline({"/usr/lib/vantrel/vantrel-dns", "-conf", conf}), true},
      {cmdline({"/usr/sbin/kresd", "-n", "-c", conf, conf + ".run"}), true},
      {cmdline({"/usr/sbin/kresd", "-n", "-c", "/home/other/VNTLConfigfile", conf + ".run"}), false},
      {cmdline({"sleep", "1000"}), false},
      {cmdline({"/bin/sh", "-c", "echo -conf " + conf}), false},
      {cmdline({"kresd", "-c"}), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(RunsConfiguration(c.cmdline, conf), c.want) << c.cmdline;
}

// A server that keeps its arguments on its command line, as the real one
// (the wrapper, then kresd) does.
class OrphanTest : public RunnerTest {
 protected:
  // The script loops instead of exec'ing sleep, which would replace the command line with "sleep
  // 1000" and no longer match RunsConfiguration.
  std::unique_ptr<platform::Child> StartOutsideTheRunner(const std::string& conf) {
    const std::string script = tmp_.WriteFile("home/Library/Application Support/Vantrel/bin/keeps-args",
                                              "#!/bin/sh\nwhile :; do sleep 0.1; done\n", 0755);
    auto child = platform::Child::Start({script, "-conf", conf}, platform::RunOptions::Silent());
    EXPECT_TRUE(child) << child.error().message();
    if (!child) return nullptr;
    // Until the script runs, the child's command line is still the test's,
    // and nobody could tell it for a server.
    const std::string cmdline = "/proc/" + std::to_string((*child)->pid()) + "/cmdline";
    // Waits up to 10 s for the exec to show the script's arguments.
    for (int i = 0; i < 1000 && !RunsConfiguration(common::ReadFile(cmdline).value_or(""), conf); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(RunsConfiguration(common::ReadFile(cmdline).value_or(""), conf));
    return std::move(*child);
  }
};

TEST_F(OrphanTest, TheServerADeadAgentLeftIsStoppedBeforeTheNewOneStarts) {
  std::unique_ptr<platform::Child> orphan = StartOutsideTheRunner(conf_);
  ASSERT_NE(orphan, nullptr);
  // What the agent that died wrote beside the configuration.
  common::WriteFile(PidFilePath(conf_), std::to_string(orphan->pid()) + "\n", 0600);
  Runner r(server_, common::OS::kDarwin);
  ASSERT_TRUE(r.Sync(true, conf_).has_value());
  // Killed and ended before the new server started (a zombie until its
  // parent, this test, reaps it).
  ASSERT_TRUE(Ended(orphan->pid()));
  Result<void> ended = orphan->Wait();
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().message(), "signal: killed");
  EXPECT_TRUE(Alive(r.Pid()));
  // The pid file now names the new server, so a later agent would find it.
  EXPECT_EQ(common::ReadFile(PidFilePath(conf_)).value_or(""), std::to_string(r.Pid()) + "\n");
  r.Stop();
  // Stop deletes the pid file along with the server.
  EXPECT_FALSE(common::Exists(PidFilePath(conf_)));
}

TEST_F(OrphanTest, APidFileNamingAnotherProcessIsLeftAlone) {
  const std::string other = tmp_.WriteFile("home/Library/Application Support/Vantrel/other", "");
  std::unique_ptr<platform::Child> otherServer = StartOutsideTheRunner(other);
  auto unrelated = platform::Child::Start({"sleep", "1000"}, platform::RunOptions::Silent());
  ASSERT_TRUE(unrelated);
  for (pid_t pid : {otherServer->pid(), (*unrelated)->pid()}) {
    common::WriteFile(PidFilePath(conf_), std::to_string(pid) + "\n", 0600);
    // The process named belongs to another configuration or runs something else, so
    // RunsConfiguration rejects it and it is left alive.
    EXPECT_EQ(StopOrphan(conf_), 0);
    EXPECT_TRUE(Alive(pid));
  }
  // Each of these reads as no process: empty or non-numeric text, a pid of 1 or less, and a number
  // too large for an int.
  for (const char* junk : {"", "garbage\n", "1\n", "-5\n", "99999999999\n"}) {
    common::WriteFile(PidFilePath(conf_), junk, 0600);
    EXPECT_EQ(StopOrphan(conf_), 0) << junk;
  }
  otherServer->Kill();
  (*unrelated)->Kill();
}

TEST(MissingRunnerTest, EveryOperationSucceedsAndDoesNothing) {
  EXPECT_TRUE(Sync(nullptr, true, "/nowhere").has_value());
  EXPECT_TRUE(Sync(nullptr, false, "/nowhere").has_value());
  EXPECT_TRUE(Restart(nullptr, "/nowhere").has_value());
  Stop(nullptr);
  // A runner that never started anything may be stopped; the binary path is never checked because
  // nothing is started.
  Runner idle("/nowhere");
  idle.Stop();
  EXPECT_FALSE(idle.Running());
}

}  // namespace
}  // namespace vntl::dnsrun
