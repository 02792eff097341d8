#include "toolkit/termination_signals.h"

#include <pthread.h>

namespace vntl::toolkit {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kTerminationSignals) sigaddset(&set, sig);
  return set;
}

Result<void> BlockTerminationSignals() {
  sigset_t set = TerminationSignals();
  // pthread_sigmask returns the error number rather than setting errno.
  if (int err = pthread_sigmask(SIG_BLOCK, &set, nullptr); err != 0) {
    return Fail(Error::Sys("pthread_sigmask", "", err));
  }
  return {};
}

}  // namespace vntl::toolkit
