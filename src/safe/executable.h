#ifndef VNTL_SAFE_EXECUTABLE_H_
#define VNTL_SAFE_EXECUTABLE_H_

#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/process.h"

namespace vntl::safe {

// ValidateExecutable proves that a file about to be run is a real file
// whose resolved location (every link followed) lies under one of the
// roots (each trimmed, blank ones skipped, resolved where possible). Neither
// execute permission nor ownership is checked. Errors: "executable path is
// empty"; "executable: %w" around the resolution or stat error (a missing
// file included); "executable path is a directory"; "executable outside
// allowed locations". Safe from any thread.
Result<void> ValidateExecutable(std::string_view path, const std::vector<std::string>& roots);

// VerifyCodesign checks the code signature of an executable or bundle by
// running `codesign --verify --strict --deep PATH`, followed by a
// requirement naming the signing team when $VNTL_EXPECTED_TEAM_ID is set
// (read at every call). Blocks until the tool ends, with no time limit.
// Errors: "codesign: empty path"; "codesign verify failed: %s" with the
// tool's trimmed output, or the run error when it printed nothing.
Result<void> VerifyCodesign(std::string_view path,
                            const platform::CommandRunner& runner = platform::DefaultRunner());

}  // namespace vntl::safe

#endif  // VNTL_SAFE_EXECUTABLE_H_
