#include "toolkit/headless.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "toolkit/termination_signals.h"

namespace vntl::toolkit {

HeadlessToolkit::HeadlessToolkit() : wake_(eventfd(0, EFD_CLOEXEC)) {}

HeadlessToolkit::~HeadlessToolkit() = default;

void HeadlessToolkit::Quit() {
  if (quit_.exchange(true)) return;
  const uint64_t one = 1;
  // Only the first request writes, so the counter never fills up.
  (void)!::write(wake_.get(), &one, sizeof one);
}

Result<void> HeadlessToolkit::Run(std::function<void()> onReady, std::function<void()> onExit) {
  if (ran_.exchange(true)) return Fail("headless toolkit: run twice");
  if (!wake_.valid()) return Fail("headless toolkit: no event descriptor for Quit");
  Result<common::UniqueFd> signals = openSignals();
  if (!signals) return Fail(signals.error());
  // Started after the signals are blocked here, so onReady's thread and
  // every thread it starts inherit the mask.
  std::jthread ready([&onReady] {
    if (onReady) onReady();
  });
  Result<void> waited = waitForQuit(signals->get());
  quit_.store(true);
  if (onExit) onExit();
  ready.join();
  return waited;
}

Result<common::UniqueFd> HeadlessToolkit::openSignals() {
  if (auto blocked = BlockTerminationSignals(); !blocked) return Fail(blocked.error());
  sigset_t set = TerminationSignals();
  common::UniqueFd fd(signalfd(-1, &set, SFD_CLOEXEC));
  if (!fd.valid()) return Fail(Error::Sys("signalfd", "", errno));
  return fd;
}

Result<void> HeadlessToolkit::waitForQuit(int signals) {
  pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {signals, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return Fail(Error::Sys("poll", "", errno));
  }
  // Taking the signal off the queue keeps it from reaching anything after
  // the loop; a second signal stays pending and blocked.
  signalfd_siginfo info;
  if (fds[1].revents != 0) (void)!::read(signals, &info, sizeof info);
  return {};
}

}  // namespace vntl::toolkit
