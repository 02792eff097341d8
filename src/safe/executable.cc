/*
 * Two checks on a program before it runs, both starting from the path with surrounding whitespace
 * trimmed. ValidateExecutable follows every link and requires a non-directory lying under one of
 * the allowed roots. VerifyCodesign runs the codesign tool through the given runner and can pin
 * the signing team through an environment variable.
 */
#include "safe/executable.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "common/path.h"
#include "common/strings.h"
#include "safe/resolve.h"

namespace vntl::safe {

namespace {

// Prefix of a codesign requirement; the trimmed team ID is appended to it.
constexpr std::string_view kTeamRequirement = "-r=anchor apple generic and certificate 1[subject.OU] = ";

}  // namespace

Result<void> ValidateExecutable(std::string_view input, const std::vector<std::string>& roots) {
  std::string_view path = common::TrimSpace(input);
  if (path.empty()) return Fail("executable path is empty");
  auto resolved = common::EvalSymlinks(path);
  if (!resolved) return FailWrap("executable", resolved.error());
  struct stat st;
  // stat runs on the resolved path, so a file that vanished after resolution fails here.
  if (::stat(resolved->c_str(), &st) != 0) return FailWrap("executable", Error::Sys("stat", *resolved, errno));
  if (S_ISDIR(st.st_mode)) return Fail("executable path is a directory");
  for (const std::string& r : roots) {
    std::string_view root = common::TrimSpace(r);
    if (root.empty()) continue;
    // Each root is resolved as well, so a root given through a link still contains the files of
    // its target.
    if (common::UnderRoot(*resolved, internal::ResolveOrClean(root))) return {};
  }
  return Fail("executable outside allowed locations");
}

Result<void> VerifyCodesign(std::string_view input, const platform::CommandRunner& runner) {
  std::string_view path = common::TrimSpace(input);
  if (path.empty()) return Fail("codesign: empty path");
  std::vector<std::string> argv = {"codesign", "--verify", "--strict", "--deep", std::string(path)};
  const char* env_team = std::getenv("VNTL_EXPECTED_TEAM_ID");
  if (std::string_view team = common::TrimSpace(env_team ? env_team : ""); !team.empty()) {
    argv.push_back(std::string(kTeamRequirement) + std::string(team));
  }
  platform::RunResult result = runner(argv, platform::RunOptions::CombinedOutput());
  if (result.ok()) return {};
  std::string_view output = common::TrimSpace(result.out);
  // When the tool printed nothing, the run's own error, such as a non-zero exit status, is
  // reported instead.
  if (output.empty()) return Failf("codesign verify failed: {}", result.status.error().message());
  return Failf("codesign verify failed: {}", output);
}

}  // namespace vntl::safe
