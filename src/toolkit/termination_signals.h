#ifndef VNTL_TOOLKIT_TERMINATION_SIGNALS_H_
#define VNTL_TOOLKIT_TERMINATION_SIGNALS_H_

#include <signal.h>

#include "common/error.h"

// SIGINT and SIGTERM end a toolkit's loop as Quit does. Every toolkit takes
// them the same way: the signals are blocked in every thread of the
// process, and the loop reads them from a signalfd (the headless loop its
// own, the desktop loop the one its sd-event loop opens). Nothing is
// installed for the process, so no handler outlives a loop: toolkits may
// run one after another, and a signal sent while no loop runs stays
// pending, blocked, until the next loop takes it or the process ends.
namespace vntl::toolkit {

// The signals that end a toolkit's loop.
inline constexpr int kTerminationSignals[] = {SIGINT, SIGTERM};

// kTerminationSignals as a signal set.
sigset_t TerminationSignals();

// BlockTerminationSignals blocks SIGINT and SIGTERM on the calling thread.
// A program calls it first thing in main, before any thread exists:
// threads inherit the mask, so a termination signal stays pending for the
// process until the loop takes it, whichever thread the kernel would have
// picked. Without it a signal may land on a thread that does not block it
// and end the process before onExit runs. Each toolkit's Run calls it too,
// on its own thread, for programs (tests) that run a loop without that
// main. The signals stay blocked for the rest of the thread's life. Errors
// come from pthread_sigmask.
Result<void> BlockTerminationSignals();

}  // namespace vntl::toolkit

#endif  // VNTL_TOOLKIT_TERMINATION_SIGNALS_H_
