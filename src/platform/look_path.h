#ifndef VNTL_PLATFORM_LOOK_PATH_H_
#define VNTL_PLATFORM_LOOK_PATH_H_

#include <string>
#include <string_view>

#include "common/error.h"

// The one search for a program by name: Run uses it with this process's
// $PATH, the Linux desktop pieces with the search path of their tool table.
namespace vntl::platform {

// LookPath finds the program a command name stands for. A name holding a
// slash is returned as it is, unchecked (running it reports what is wrong).
// A bare name is looked up in each folder of the colon-separated
// `searchPath` in turn (an empty entry stands for the working folder) and
// must be an executable regular file there. Errors read `exec: "name":
// executable file not found in $PATH`, or `exec: "name": cannot run
// executable found relative to current directory` when the first hit lies
// in a relative folder: what runs must not depend on the working folder.
// Safe from any thread.
Result<std::string> LookPath(std::string_view name, std::string_view searchPath);

// Whether path names a regular file this process may execute, links
// followed.
bool IsExecutableFile(const std::string& path);

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_LOOK_PATH_H_
