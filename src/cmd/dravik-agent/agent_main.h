#ifndef VNTL_CMD_DRAVIK_AGENT_AGENT_MAIN_H_
#define VNTL_CMD_DRAVIK_AGENT_AGENT_MAIN_H_

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "brand/config.h"
#include "platformset/platform_set.h"

namespace vntl::agent {

// bundleBrandPath is Contents/Resources/brand.yaml beside the folder of the
// running executable (links resolved) when that file exists, else "".
std::string bundleBrandPath();
// The same for a given executable path; used by bundleBrandPath and tests.
std::string bundleBrandPathFor(const std::string& executable);

// defaultBrandPath returns the first existing brand.yaml among the bundle's,
// the user's, the system's and the last-resort path; when none exists, the
// bundle's (if any) or else the user's path, so that loading reports a read
// error naming it.
std::string defaultBrandPath();

// Builds the platform set the controller reaches the system through.
using PlatformFor = std::function<platformset::PlatformSet(const brand::Config&)>;

// Main runs the agent's command line (argv without the program name) and
// returns the exit status: 0 done (a second agent of the same user ends
// at once with 0), 1 configuration or run failure, 2 bad command line.
// Without -dry-run it runs the status-bar controller on the platform set
// platformFor builds, until the user quits. The self-check has already
// run, and a program whose loop may be the headless one has blocked the
// termination signals (toolkit::BlockTerminationSignals) before any
// thread started.
int Main(const std::string& program, const std::vector<std::string>& args, FILE* out, FILE* err,
         const PlatformFor& platformFor);

}  // namespace vntl::agent

#endif  // VNTL_CMD_DRAVIK_AGENT_AGENT_MAIN_H_
