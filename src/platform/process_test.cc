#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/path.h"
#include "common/strings.h"
#include "platform/look_path.h"
#include "testing/temp_dir.h"

namespace vntl::platform {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

// True when pid is no child of this process any more (reaped, no zombie).
bool Reaped(pid_t pid) {
  return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

RunResult Shell(const std::string& script, RunOptions options = RunOptions::Output()) {
  return platform::Run({"sh", "-c", script}, options);
}

TEST(RunTest, CapturesStdoutAndStderrApart) {
  RunOptions options = RunOptions::Output();
  options.err = Stdio::kCapture;
  RunResult r = Shell("echo out; echo err >&2", options);
  ASSERT_TRUE(r.ok()) << r.status.error().message();
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(RunTest, CombinedOutputKeepsWriteOrder) {
  RunResult r = Shell("echo one; echo two >&2; echo three", RunOptions::CombinedOutput());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.out, "one\ntwo\nthree\n");
  EXPECT_EQ(r.err, "");
}

TEST(RunTest, NullStreams) {
  RunOptions options;
  options.in = Stdio::kNull;
  options.out = Stdio::kCapture;
  options.err = Stdio::kNull;
  RunResult r = Shell("cat; echo gone >&2; echo done", options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.out, "done\n");
}

TEST(RunTest, FailureKeepsOutputAndReadsLikeExitStatus) {
  RunResult r = Shell("echo partial; echo why >&2; exit 3", RunOptions::CombinedOutput());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().message(), "exit status 3");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "partial\nwhy\n");
}

TEST(RunTest, SignalledChildReadsLikeSignal) {
  struct Case {
    std::string script;
    std::string want;
  } cases[] = {
      {"kill -KILL $$", "signal: killed"},
      {"kill -TERM $$", "signal: terminated"},
      {"kill -XCPU $$", "signal: CPU time limit exceeded"},
  };
  for (const Case& c : cases) {
    RunResult r = Shell(c.script);
    ASSERT_FALSE(r.ok()) << c.script;
    EXPECT_EQ(r.status.error().message(), c.want);
    EXPECT_EQ(r.exitCode, -1);
  }
}

TEST(RunTest, StartErrors) {
  TempDir dir;
  dir.WriteFile("bin/tool", "#!/bin/sh\n", 0644);  // not executable
  ScopedEnv path("PATH", dir.Path("bin").c_str());
  struct Case {
    std::vector<std::string> argv;
    std::string want;
  } cases[] = {
      {{}, "exec: no command"},
      {{"tool"}, R"(exec: "tool": executable file not found in $PATH)"},
      {{"no-such-tool"}, R"(exec: "no-such-tool": executable file not found in $PATH)"},
      {{dir.Path("missing")}, "fork/exec " + dir.Path("missing") + ": no such file or directory"},
      {{dir.Path("bin/tool")}, "fork/exec " + dir.Path("bin/tool") + ": permission denied"},
  };
  for (const Case& c : cases) {
    RunResult r = platform::Run(c.argv, RunOptions::Output());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status.error().message(), c.want);
  }
}

TEST(RunTest, BareNameIsFoundInPathButNotRelativeToCurrentDirectory) {
  TempDir dir;
  dir.WriteFile("bin/hello", "#!/bin/sh\necho hello \"$@\"\n", 0755);
  {
    ScopedEnv path("PATH", ("/nonexistent:" + dir.Path("bin")).c_str());
    RunResult r = platform::Run({"hello", "a b", "$HOME"}, RunOptions::Output());
    ASSERT_TRUE(r.ok()) << r.status.error().message();
    EXPECT_EQ(r.out, "hello a b $HOME\n");  // arguments reach it untouched by any shell
  }
  // The same folder named relative to the current directory.
  auto cwd = common::Abs(".");
  ASSERT_TRUE(cwd);
  auto relative = common::Rel(*cwd, dir.Path("bin"));
  ASSERT_TRUE(relative);
  ScopedEnv path("PATH", relative->c_str());
  RunResult r = platform::Run({"hello"}, RunOptions::Output());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().message(),
            R"(exec: "hello": cannot run executable found relative to current directory)");
}

TEST(LookPathTest, FindsTheFirstExecutableRegularFile) {
  TempDir dir;
  dir.WriteFile("a/tool", "", 0644);  // not executable
  dir.MakeDir("a/folder");
  dir.WriteFile("b/tool", "#!/bin/sh\n", 0755);
  dir.WriteFile("b/folder/x", "", 0644);
  const std::string search = dir.Path("missing") + ":" + dir.Path("a") + "::" + dir.Path("b");
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"tool", dir.Path("b/tool")},
      {"/no/such/tool", "/no/such/tool"},  // a path is taken as it is
      {"folder", R"(exec: "folder": executable file not found in $PATH)"},
      {"other", R"(exec: "other": executable file not found in $PATH)"},
  };
  for (const Case& c : cases) {
    Result<std::string> found = LookPath(c.name, search);
    EXPECT_EQ(found ? *found : found.error().message(), c.want) << c.name;
  }
  EXPECT_TRUE(IsExecutableFile(dir.Path("b/tool")));
  EXPECT_FALSE(IsExecutableFile(dir.Path("a/tool")));
  EXPECT_FALSE(IsExecutableFile(dir.Path("a/folder")));
}

TEST(RunTest, EnvironmentAndDirectoryOverride) {
  TempDir dir;
  RunOptions options = RunOptions::Output();
  options.env = std::vector<std::string>{"ONLY=this"};
  options.dir = dir.path();
  RunResult r = platform::Run({"/bin/sh", "-c", "pwd; env | grep -v '^PWD=' | sort"}, options);
  ASSERT_TRUE(r.ok()) << r.status.error().message();
  EXPECT_EQ(r.out, dir.path() + "\nONLY=this\n");
}

TEST(RunTest, MissingWorkingDirectoryFailsToStart) {
  RunOptions options = RunOptions::Output();
  options.dir = "/nonexistent/dir";
  RunResult r = platform::Run({"/bin/true"}, options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().message(), "fork/exec /bin/true: no such file or directory");
}

TEST(RunTest, NoDescriptorLeaksIntoChild) {
  // A descriptor opened without close-on-exec by anyone in this process.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  RunOptions options = RunOptions::CombinedOutput();
  RunResult r = platform::Run({"ls", "/proc/self/fd"}, options);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(r.ok()) << r.status.error().message();
  // 0-2 and the descriptor ls itself opens to read the folder.
  EXPECT_EQ(r.out, "0\n1\n2\n3\n");
}

TEST(RunTest, TimeLimitKillsAndReapsChild) {
  RunOptions options = RunOptions::Output();
  options.timeout = 100ms;
  RunResult r = Shell("exec sleep 60", options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().message(), "signal: killed");
  // The killed child was this process's only one: none is left, neither
  // running nor a zombie. (Asking the shell for its pid instead would race
  // the limit on a busy machine.)
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(RunTest, TimeLimitDoesNotWaitForGrandchildHoldingThePipe) {
  RunOptions options = RunOptions::Output();
  // Run reads until the limit, then returns what the shell wrote and how
  // it ended; the limit leaves the shell time to exit on a busy machine.
  options.timeout = 2s;
  // The shell exits at once; its background child keeps stdout open.
  RunResult r = Shell("echo started; sleep 60 & echo $!", options);
  ASSERT_TRUE(r.ok()) << r.status.error().message();
  std::vector<std::string> lines = common::Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "started");
  ::kill(std::stoi(lines[1]), SIGKILL);
}

// A child that prints without end was once read into memory without end.
TEST(RunTest, OutputPastTheCapKillsTheChildAndFails) {
  const struct {
    const char* script;
    RunOptions options;
    bool ok;
    size_t kept;
  } cases[] = {
      {"printf %1000s x", RunOptions::Output(), true, 1000},                  // exactly the cap
      {"printf %1001s x", RunOptions::Output(), false, 1000},                 // one byte past it
      {"exec yes", RunOptions::Output(), false, 1000},                        // never ends by itself
      {"printf %600s x; printf %600s y >&2", RunOptions::CombinedOutput(), false, 1000},
      {"printf %600s x; printf %600s y >&2; sleep 60", RunOptions::SeparateOutput(), false, 1000},  // together
  };
  for (auto c : cases) {
    c.options.maxOutput = 1000;
    RunResult r = Shell(c.script, c.options);
    EXPECT_EQ(r.ok(), c.ok) << c.script;
    if (!c.ok) {
      EXPECT_EQ(r.status.error().message(), "captured output exceeds 1000 bytes") << c.script;
    }
    EXPECT_EQ(r.out.size() + r.err.size(), c.kept) << c.script;
  }
}

TEST(RunTest, OutputCapReapsTheChild) {
  // The pid goes to a file written before any output: the cap may stop the
  // run before a second pipe has been read, so it cannot carry the pid.
  TempDir dir;
  const std::string pid_file = dir.Path("pid");
  RunOptions options = RunOptions::Output();
  options.maxOutput = 1 << 16;
  RunResult r = Shell("echo $$ > " + pid_file + "; exec yes", options);
  ASSERT_FALSE(r.ok());
  auto pid = common::ReadFile(pid_file);
  ASSERT_TRUE(pid) << pid.error().message();
  EXPECT_TRUE(Reaped(std::stoi(std::string(common::TrimSpace(*pid)))));
}

TEST(RunTest, ChildIsReaped) {
  RunResult r = Shell("echo $$");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(Reaped(std::stoi(std::string(common::TrimSpace(r.out)))));
}

TEST(RunTest, DefaultRunnerIsRun) {
  CommandRunner runner = DefaultRunner();
  RunResult r = runner({"echo", "via runner"}, RunOptions::Output());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.out, "via runner\n");
}

TEST(StartDetachedTest, ChildIsReapedInBackground) {
  TempDir dir;
  std::string pid_file = dir.Path("pid");
  ASSERT_TRUE(StartDetached({"sh", "-c", "echo $$ > " + pid_file + ".tmp && mv " + pid_file + ".tmp " +
                                              pid_file}));
  // The reaper runs on its own thread; wait for the child to be gone.
  pid_t pid = -1;
  for (int i = 0; i < 1000; ++i) {
    if (auto text = common::ReadFile(pid_file); pid < 0 && text) pid = std::stoi(*text);
    if (pid > 0 && Reaped(pid)) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Reaped(pid));
}

TEST(StartDetachedTest, StartErrorIsReported) {
  auto r = StartDetached({"/nonexistent/opener"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "fork/exec /nonexistent/opener: no such file or directory");
}

TEST(ChildTest, KillFromAnotherThreadWhileWaiting) {
  RunOptions options;
  options.in = options.out = Stdio::kNull;
  auto child = Child::Start({"sleep", "60"}, options);
  ASSERT_TRUE(child) << child.error().message();
  Result<void> waited;
  std::thread reaper([&] { waited = (*child)->Wait(); });
  (*child)->Kill();
  reaper.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message(), "signal: killed");
  EXPECT_TRUE((*child)->Exited());
  EXPECT_TRUE(Reaped((*child)->pid()));
  (*child)->Kill();  // after reaping: nothing is signalled
  EXPECT_EQ((*child)->Wait().error().message(), "signal: killed");
}

TEST(ChildTest, WaitReportsExitStatus) {
  auto child = Child::Start({"sh", "-c", "exit 4"});
  ASSERT_TRUE(child);
  EXPECT_EQ((*child)->Wait().error().message(), "exit status 4");
}

TEST(ChildTest, DestructionKillsAndReapsRunningChild) {
  pid_t pid;
  {
    auto child = Child::Start({"sleep", "60"});
    ASSERT_TRUE(child);
    pid = (*child)->pid();
  }
  EXPECT_TRUE(Reaped(pid));
}

TEST(ChildTest, RefusesCaptureAndTimeLimit) {
  auto r = Child::Start({"true"}, RunOptions::Output());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "start: output capture and time limits need Run");
}

}  // namespace
}  // namespace vntl::platform
