#ifndef VNTL_PLATFORM_RUN_TOOL_H_
#define VNTL_PLATFORM_RUN_TOOL_H_

#include <string>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "platform/process.h"

// Running a system tool to its end: through the runner of a tool table (the
// seam tests fill), within the time limit the caller names, with standard
// input on /dev/null. The name of each says what becomes of the tool's
// standard error. A tool that runs past its limit is killed and its result
// reads "signal: killed"; the text it printed until then is kept. Never
// throws; any thread may call them.
namespace vntl::platform {

// Standard output captured into RunResult::out; standard error discarded.
RunResult RunOutput(const CommandRunner& runner, const std::vector<std::string>& argv, Duration timeout);

// Standard output and standard error captured together into
// RunResult::out, interleaved as the tool wrote them.
RunResult RunCombinedOutput(const CommandRunner& runner, const std::vector<std::string>& argv, Duration timeout);

// Both discarded; how the run ended ("exit status 4", ...).
Result<void> RunSilent(const CommandRunner& runner, const std::vector<std::string>& argv, Duration timeout);

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_RUN_TOOL_H_
