#ifndef VNTL_TESTING_FAKEMAC_OSASCRIPT_H_
#define VNTL_TESTING_FAKEMAC_OSASCRIPT_H_

#include <string>
#include <vector>

namespace vntl::testing::fakemac {

// RunOsascript plays the AppleScript runner over the state folder `dir`:
// `args` are "-e LINE" pairs forming one script, of which it understands
// the statements the agent sends:
//
//   display alert T [message M] [as STYLE] [buttons {B, ...}] [default button B]
//     records the alert and answers as State::desktop says; a second line
//     "button returned of result" prints only the clicked button.
//   do shell script C [with administrator privileges]
//     runs C with /bin/sh as the simulated administrator, unless the
//     password prompt is cancelled or there is no graphical session.
//
// Prints what the real runner prints (results on standard output,
// "0:N: execution error: TEXT (CODE)" on standard error) and returns the
// exit status. The shell command runs outside the state lock, since it may
// start other simulated tools.
int RunOsascript(const std::string& dir, const std::vector<std::string>& args);

}  // namespace vntl::testing::fakemac

#endif  // VNTL_TESTING_FAKEMAC_OSASCRIPT_H_
