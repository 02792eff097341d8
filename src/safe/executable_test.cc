/*
 * Tests path validation against allowed roots, using real files and links in a temporary
 * directory. Tests codesign verification with a fake codesign script as the only tool on PATH,
 * which records its arguments and fails on demand through environment variables. A last test
 * passes a fake runner that captures the command line directly.
 */
#include "safe/executable.h"

#include <gtest/gtest.h>

#include "common/file.h"
#include "testing/temp_dir.h"

namespace vntl::safe {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(ValidateExecutableTest, Verdicts) {
  TempDir dir;
  std::string tool = dir.WriteFile("bin/tool", "#!/bin/sh\n", 0755);
  dir.WriteFile("outside/evil", "#!/bin/sh\n", 0755);
  // link-out sits under the root but points outside it; link-in sits outside but points at the
  // tool under the root.
  dir.Symlink(dir.Path("outside/evil"), "bin/link-out");
  dir.Symlink(tool, "elsewhere/link-in");
  // The blank root must be skipped without affecting the real one.
  std::vector<std::string> roots = {" ", dir.Path("bin")};
  struct Case {
    std::string path;
    std::string want;  // "" for success
  } cases[] = {
      {tool, ""},
      {" " + tool + " ", ""},
      {dir.Path("elsewhere/link-in"), ""},
      {"", "executable path is empty"},
      {dir.Path("bin/link-out"), "executable outside allowed locations"},
      {dir.Path("outside/evil"), "executable outside allowed locations"},
      {dir.Path("bin"), "executable path is a directory"},
      {dir.Path("bin/missing"), "executable: lstat " + dir.Path("bin/missing") + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    auto r = ValidateExecutable(c.path, roots);
    if (c.want.empty()) {
      EXPECT_TRUE(r) << c.path << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().message(), c.want);
    }
  }
}

TEST(ValidateExecutableTest, RootThroughLinkIsResolved) {
  TempDir dir;
  std::string tool = dir.WriteFile("real/tool", "x", 0755);
  // Only the link to real is given as a root, while the tool's path goes through real itself.
  std::string root_link = dir.Symlink(dir.Path("real"), "root-link");
  EXPECT_TRUE(ValidateExecutable(tool, {root_link}));
  // With no roots, nothing is allowed.
  EXPECT_EQ(ValidateExecutable(tool, {}).error().message(), "executable outside allowed locations");
}

// A codesign stand-in on PATH that records its arguments one per line and
// answers as FAKE_CODESIGN_OUTPUT and FAKE_CODESIGN_STATUS say.
class VerifyCodesignTest : public ::testing::Test {
 protected:
  // dir_ is declared first, so it exists before codesign_ and path_ use it. "$@" omits the program
  // name, so the args file starts at --verify. The script writes to stderr, which reaches the
  // error only because output is combined.
  VerifyCodesignTest()
      : codesign_(dir_.WriteFile("bin/codesign",
                                 "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${0%/*}/args\"\n"
                                 "[ -n \"$FAKE_CODESIGN_OUTPUT\" ] && printf '%s\\n' \"$FAKE_CODESIGN_OUTPUT\" >&2\n"
                                 "exit \"${FAKE_CODESIGN_STATUS:-0}\"\n",
                                 0755)),
        path_("PATH", dir_.Path("bin").c_str()) {}

  // Gives "<not run>" when the script never wrote its args file.
  std::string Args() const { return common::ReadFile(dir_.Path("bin/args")).value_or("<not run>"); }

  TempDir dir_;
  std::string codesign_;
  ScopedEnv path_;
};

TEST_F(VerifyCodesignTest, FourArgumentsWithoutTeam) {
  // A blank team ID adds no requirement, and the path is trimmed.
  ScopedEnv team("VNTL_EXPECTED_TEAM_ID", " ");
  ASSERT_TRUE(VerifyCodesign(" /Applications/V.app "));
  EXPECT_EQ(Args(), "--verify\n--strict\n--deep\n/Applications/V.app\n");
}

TEST_F(VerifyCodesignTest, RequirementLastWithTeam) {
  ScopedEnv team("VNTL_EXPECTED_TEAM_ID", " AB12CD34EF ");
  ASSERT_TRUE(VerifyCodesign("/Applications/V.app"));
  EXPECT_EQ(Args(),
            "--verify\n--strict\n--deep\n/Applications/V.app\n"
            "-r=anchor apple generic and certificate 1[subject.OU] = AB12CD34EF\n");
}

TEST_F(VerifyCodesignTest, Failures) {
  // nullptr unsets the variable, so no requirement is added.
  ScopedEnv team("VNTL_EXPECTED_TEAM_ID", nullptr);
  {
    // The tool's message is reported with surrounding spaces trimmed.
    ScopedEnv output("FAKE_CODESIGN_OUTPUT", "  V.app: a sealed resource is missing or invalid  ");
    ScopedEnv status("FAKE_CODESIGN_STATUS", "1");
    EXPECT_EQ(VerifyCodesign("/x").error().message(),
              "codesign verify failed: V.app: a sealed resource is missing or invalid");
  }
  {
    ScopedEnv status("FAKE_CODESIGN_STATUS", "3");
    // No output, so the run's exit status is reported instead.
    EXPECT_EQ(VerifyCodesign("/x").error().message(), "codesign verify failed: exit status 3");
  }
  EXPECT_EQ(VerifyCodesign(" \t").error().message(), "codesign: empty path");
  // PATH now holds no codesign, so running the tool fails before it starts.
  ScopedEnv no_path("PATH", dir_.Path("empty").c_str());
  EXPECT_EQ(VerifyCodesign("/x").error().message(),
            R"(codesign verify failed: exec: "codesign": executable file not found in $PATH)");
}

TEST(VerifyCodesignRunnerTest, RunsThroughTheGivenRunner) {
  ScopedEnv team("VNTL_EXPECTED_TEAM_ID", nullptr);
  std::vector<std::string> seen;
  platform::CommandRunner fake = [&](const std::vector<std::string>& argv, const platform::RunOptions& options) {
    seen = argv;
    // Output must be combined so the tool's stderr can appear in the error.
    EXPECT_TRUE(options.combine);
    return platform::RunResult{};
  };
  ASSERT_TRUE(VerifyCodesign("/x", fake));
  EXPECT_EQ(seen, (std::vector<std::string>{"codesign", "--verify", "--strict", "--deep", "/x"}));
}

}  // namespace
}  // namespace vntl::safe
