/*
 * Each wrapper takes a RunOptions preset that says where the tool's output goes, adds the caller's
 * time limit with WithTimeout, and passes both to the given runner, so tests can put a recording
 * runner in its place.
 */
#include "platform/run_tool.h"

namespace vntl::platform {

RunResult RunOutput(const CommandRunner& runner, const std::vector<std::string>& argv, Duration timeout) {
  return runner(argv, RunOptions::Output().WithTimeout(timeout));
}

RunResult RunCombinedOutput(const CommandRunner& runner, const std::vector<std::string>& argv, Duration timeout) {
  return runner(argv, RunOptions::CombinedOutput().WithTimeout(timeout));
}

Result<void> RunSilent(const CommandRunner& runner, const std::vector<std::string>& argv, Duration timeout) {
  // Only the status is returned, so any output the runner captured is dropped.
  return runner(argv, RunOptions::Silent().WithTimeout(timeout)).status;
}

}  // namespace vntl::platform
