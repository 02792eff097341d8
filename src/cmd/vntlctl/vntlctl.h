#ifndef VNTL_CMD_VNTLCTL_VNTLCTL_H_
#define VNTL_CMD_VNTLCTL_VNTLCTL_H_

#include <cstdio>
#include <string>
#include <vector>

#include "common/host_os.h"

namespace vntl::vntlctl {

// DefaultSockets lists where a running agent of `os` serves its control
// socket, in the order vntlctl looks: in the agent's runtime folder
// (layout::RuntimeRoot), then in its support folder (layout::SupportRoot),
// which is where an agent started without a runtime folder keeps it. On
// darwin both are the same folder, listed once. A folder that is not
// absolute (its variables unset or relative) adds nothing.
std::vector<std::string> DefaultSockets(common::OS os = common::HostOS());

// Main runs vntlctl's command line (argv without the program name) and
// returns the exit status: 0 done, 1 no agent reached or the click not
// taken (one line on err says why), 2 bad command line (usage on err).
// -help prints a short description and the usage; -version the version.
// Clicking About prints the about text after the "clicked" line.
int Main(const std::string& program, const std::vector<std::string>& args, FILE* out, FILE* err,
         common::OS os = common::HostOS());

}  // namespace vntl::vntlctl

#endif  // VNTL_CMD_VNTLCTL_VNTLCTL_H_
