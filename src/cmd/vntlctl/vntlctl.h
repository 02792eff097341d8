#ifndef VNTL_CMD_VNTLCTL_VNTLCTL_H_
#define VNTL_CMD_VNTLCTL_VNTLCTL_H_

#include <cstdio>
#include <string>
#include <vector>

namespace vntl::vntlctl {

// DefaultSockets lists where a running agent serves its control socket, in
// the order vntlctl looks: "$XDG_RUNTIME_DIR/vantrel/control.sock", then
// "$HOME/Library/Application Support/Vantrel/control.sock"; a variable that
// is unset or empty adds nothing.
std::vector<std::string> DefaultSockets();

// Main runs vntlctl's command line (argv without the program name) and
// returns the exit status: 0 done, 1 no agent reached or the click not
// taken (one line on err says why), 2 bad command line (usage on err).
int Main(const std::string& program, const std::vector<std::string>& args, FILE* out, FILE* err);

}  // namespace vntl::vntlctl

#endif  // VNTL_CMD_VNTLCTL_VNTLCTL_H_
