#ifndef VNTL_CMD_DRAVIK_AGENT_AGENT_MAIN_H_
#define VNTL_CMD_DRAVIK_AGENT_AGENT_MAIN_H_

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "brand/config.h"
#include "common/host_os.h"
#include "platformset/platform_set.h"

namespace vntl::agent {

// bundleBrandPath is brand.yaml in the Resources folder beside the folder
// of the running executable (layout::ResourcesBeside, links resolved) when
// that file exists, else "".
std::string bundleBrandPath();
// The same for a given executable path; used by bundleBrandPath and tests.
std::string bundleBrandPathFor(const std::string& executable);

// Builds the platform set the controller reaches the system through.
using PlatformFor = std::function<platformset::PlatformSet(const brand::Config&)>;

// brandSearchPaths lists where the agent looks for brand.yaml on `os`, in
// order. darwin: the bundle's (when it exists), the user's
// (layout::UserBrandFile), then the system's (layout::SystemBrandFolders).
// linux: the system's, then the user's; the system files come first
// because the brand decides what runs with privileges.
std::vector<std::string> brandSearchPaths(common::OS os);

// defaultBrandPathFor returns the first path of brandSearchPaths(os) that
// exists; when none does, the user's, so that loading reports a read error
// naming it.
std::string defaultBrandPathFor(common::OS os);

// What the agent says on standard error about the brand file it reads on
// linux: "brand config: reading PATH\n", and a second line when the
// user's own file exists and is passed over because a system-wide one
// comes first.
std::string linuxBrandNotes(const std::string& used);

// Main runs the agent's command line (argv without the program name) and
// returns the exit status: 0 done (a second agent of the same user ends
// at once with 0), 1 configuration or run failure, 2 bad command line.
// Without -dry-run it runs the status-bar controller on the platform set
// platformFor builds, until the user quits. The self-check has already
// run, and the program has blocked the termination signals
// (toolkit::BlockTerminationSignals) before any thread started: either
// toolkit's loop takes them from there.
int Main(const std::string& program, const std::vector<std::string>& args, FILE* out, FILE* err,
         const PlatformFor& platformFor);

// MainFor is Main as it runs on `os`: where it looks for brand.yaml and
// which path set and tray platform it uses.
int MainFor(const std::string& program, const std::vector<std::string>& args, FILE* out, FILE* err,
            common::OS os, const PlatformFor& platformFor);

}  // namespace vntl::agent

#endif  // VNTL_CMD_DRAVIK_AGENT_AGENT_MAIN_H_
