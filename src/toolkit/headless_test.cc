#include "toolkit/headless.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "toolkit/termination_signals.h"

namespace vntl::toolkit {
namespace {

TEST(HeadlessTest, ReadyOnItsOwnThreadExitOnTheLoopThreadAfterTheLoop) {
  HeadlessToolkit tk;
  EXPECT_EQ(tk.Name(), "headless");
  std::thread::id loopThread, readyThread, exitThread;
  std::atomic<int> readies{0}, exits{0};
  std::atomic<bool> readyFinished{false}, exitSawReadyQuit{false};
  std::thread loop([&] {
    loopThread = std::this_thread::get_id();
    Result<void> ran = tk.Run(
        [&] {
          readyThread = std::this_thread::get_id();
          ++readies;
          tk.Quit();
          tk.Quit();  // a second request is ignored
          readyFinished = true;
        },
        [&] {
          exitThread = std::this_thread::get_id();
          exitSawReadyQuit = readies.load() == 1;
          ++exits;
        });
    EXPECT_TRUE(ran.has_value()) << ran.error().message();
    // Run joined the onReady thread before it returned.
    EXPECT_TRUE(readyFinished.load());
  });
  loop.join();
  EXPECT_EQ(readies.load(), 1);
  EXPECT_EQ(exits.load(), 1);
  EXPECT_TRUE(exitSawReadyQuit.load());
  EXPECT_NE(readyThread, loopThread);
  EXPECT_EQ(exitThread, loopThread);
}

TEST(HeadlessTest, QuitFromAnyThreadEndsTheLoopOnce) {
  HeadlessToolkit tk;
  tk.Quit();  // before Run: the loop ends as soon as it starts
  std::thread other([&] { tk.Quit(); });
  other.join();
  int exits = 0;
  ASSERT_TRUE(tk.Run(nullptr, [&] { ++exits; }).has_value());
  EXPECT_EQ(exits, 1);
  tk.Quit();  // after the loop: nothing left to stop
  Result<void> again = tk.Run(nullptr, [&] { ++exits; });
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "headless toolkit: run twice");
  EXPECT_EQ(exits, 1);
}

// Runs two loops, one after the other, in a child process, as the agent's
// main does: the signals are blocked before any thread starts, and a
// thread started before the loops is still running when each signal comes,
// so the kernel may pick it. The second loop shows that the first left
// nothing behind. The child reports on a pipe; the parent sends the signal
// each time onReady has run.
std::string RunChildUntilSignals(int sig, int* status) {
  int report[2];
  EXPECT_EQ(::pipe(report), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    auto say = [&](const char* text) { (void)!::write(report[1], text, strlen(text)); };
    if (!BlockTerminationSignals()) ::_exit(3);
    std::latch done(1);
    std::thread bystander([&] { done.wait(); });
    say("blocked\n");
    for (int run = 0; run < 2; ++run) {
      HeadlessToolkit tk;
      Result<void> ran = tk.Run([&] { say("ready\n"); }, [&] { say("exit\n"); });
      say(ran ? "returned\n" : "failed\n");
    }
    done.count_down();
    bystander.join();
    ::_exit(0);
  }
  ::close(report[1]);
  std::string got;
  char buf[64];
  ssize_t n;
  size_t signalled = 0;
  while ((n = ::read(report[0], buf, sizeof buf)) > 0) {
    got.append(buf, n);
    // One signal for each loop that has said it is ready.
    size_t readies = 0;
    for (size_t at = got.find("ready\n"); at != std::string::npos; at = got.find("ready\n", at + 1)) ++readies;
    for (; signalled < readies; ++signalled) ::kill(pid, sig);
  }
  ::close(report[0]);
  ::waitpid(pid, status, 0);
  return got;
}

TEST(HeadlessTest, TerminationSignalsEndEachLoopInTurn) {
  for (int sig : {SIGTERM, SIGINT}) {
    int status = 0;
    std::string got = RunChildUntilSignals(sig, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << strsignal(sig) << ": status " << status;
    EXPECT_EQ(got, "blocked\nready\nexit\nreturned\nready\nexit\nreturned\n") << strsignal(sig);
  }
}

}  // namespace
}  // namespace vntl::toolkit
