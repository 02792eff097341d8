#ifndef VNTL_TOOLKIT_DESKTOP_DESKTOP_AVAILABLE_H_
#define VNTL_TOOLKIT_DESKTOP_DESKTOP_AVAILABLE_H_

#include <string_view>

#include "common/error.h"

namespace vntl::toolkit::desktop {

// DesktopAvailable tells whether the desktop toolkit can show the status
// item here: a session bus (or the bus at address) is reachable and a
// StatusNotifierWatcher is on it. Success means yes; otherwise the error
// says why not, short enough for one line:
//   "no session bus: <cause>", for instance "no session bus: connection
//   refused" or "no session bus: DBUS_SESSION_BUS_ADDRESS and
//   XDG_RUNTIME_DIR are not set"
//   "no StatusNotifierWatcher on the session bus"
// Takes at most a couple of seconds when the bus does not answer. Any
// thread.
Result<void> DesktopAvailable(std::string_view address = "");

// SessionBusAvailable tells whether the session bus (or the bus at
// address) can be reached at all, whether or not a watcher is on it; the
// error is DesktopAvailable's "no session bus: <cause>". Any thread.
Result<void> SessionBusAvailable(std::string_view address = "");

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_DESKTOP_AVAILABLE_H_
