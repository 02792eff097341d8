/*
 * Resolves a command name to a program path by scanning the folders of a colon-separated search
 * path, with IsExecutableFile deciding each hit.
 */
#include "platform/look_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/path.h"
#include "common/quote.h"
#include "common/strings.h"

namespace vntl::platform {

namespace {

Error ExecError(std::string_view name, std::string_view why) {
  return Error("exec: " + common::Quote(name) + ": " + std::string(why));
}

}  // namespace

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result<std::string> LookPath(std::string_view name, std::string_view searchPath) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  std::vector<std::string> dirs;
  // An empty searchPath gives no folders, so any bare name is not found.
  if (!searchPath.empty()) dirs = common::Split(searchPath, ":");
  for (const std::string& entry : dirs) {
    // An empty entry becomes ".", which is relative, so a hit there is an error rather than a
    // path.
    std::string path = common::Join({entry.empty() ? "." : entry, name});
    if (!IsExecutableFile(path)) continue;
    if (!common::IsAbs(path)) {
      return std::unexpected(ExecError(name, "cannot run executable found relative to current directory"));
    }
    return path;
  }
  return std::unexpected(ExecError(name, "executable file not found in $PATH"));
}

}  // namespace vntl::platform
