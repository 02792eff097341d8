#include "safe/paths.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace vntl::safe {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Checks a Result against a wanted value or error text (errors start "!").
template <typename T>
void ExpectOutcome(const Result<T>& r, const std::string& want, const std::string& input) {
  if (want.starts_with('!')) {
    ASSERT_FALSE(r) << input;
    EXPECT_EQ(r.error().message(), want.substr(1)) << input;
    return;
  }
  ASSERT_TRUE(r) << input << ": " << r.error().message();
  if constexpr (!std::is_void_v<T>) {
    EXPECT_EQ(*r, want) << input;
  }
}

TEST(ExpandPathBoundedTest, WithHome) {
  ScopedEnv home("HOME", "/home/tester/");
  ScopedEnv data("ProgramData", "/data");
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"", ""},
      {"  ", ""},
      {"~", "~"},
      {"~tester/x", "~tester/x"},
      {" ~/Library//Vantrel/ ", "/home/tester/Library/Vantrel"},
      {"~/", "/home/tester"},
      {"~/a/../b", "/home/tester/b"},
      {"~/../x", "!path escapes home directory"},
      {"~/a/../../x", "!path escapes home directory"},
      {"~/..", "!path escapes home directory"},
      {"/etc//x/./y/", "/etc/x/y"},
      {"rel/../x", "x"},
      {"%ProgramData%/Vantrel/%ProgramData%", "/data/Vantrel/data"},
  };
  for (const Case& c : cases) ExpectOutcome(ExpandPathBounded(c.path), c.want, c.path);
}

TEST(ExpandPathBoundedTest, WithoutHome) {
  ScopedEnv data("ProgramData", nullptr);
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv home("HOME", value);
    ExpectOutcome(ExpandPathBounded("~/x"), "!home directory unavailable", "~/x");
    ExpectOutcome(ExpandPathBounded("/abs/x"), "/abs/x", "/abs/x");
    ExpectOutcome(ExpandPathBounded("%ProgramData%/x"), "/x", "%ProgramData%/x");
  }
}

TEST(PathUnderBaseTest, Verdicts) {
  TempDir dir;
  std::string base = dir.MakeDir("base");
  dir.WriteFile("base/conf/file.tmpl", "x");
  dir.WriteFile("outside/secret", "x");
  dir.Symlink(dir.Path("outside/secret"), "base/escape");
  dir.Symlink("conf/file.tmpl", "base/inner");
  dir.Symlink(dir.Path("outside"), "base/to-outside");
  dir.Symlink(dir.Path("outside/not-yet"), "base/dangling");
  struct Case {
    std::string rel;
    std::string want;
  } cases[] = {
      {"", ""},
      {"a/../b", base + "/b"},
      {" conf/file.tmpl ", base + "/conf/file.tmpl"},
      {"inner", base + "/conf/file.tmpl"},
      {"new/file", base + "/new/file"},
      {"a/../../b", "!path traversal is not allowed"},
      {"..", "!path traversal is not allowed"},
      {"/etc/passwd", "!absolute paths are not allowed"},
      {"escape", "!path escapes base directory"},
      // Files that do not exist yet are judged where they would be created.
      {"to-outside/new-file", "!path escapes base directory"},
      {"dangling", "!path escapes base directory"},
  };
  for (const Case& c : cases) ExpectOutcome(PathUnderBase(base, c.rel), c.want, c.rel);
}

TEST(PathUnderBaseTest, BaseThroughLinkGivesResolvedPath) {
  TempDir dir;
  dir.WriteFile("real/file", "x");
  std::string link = dir.Symlink(dir.Path("real"), "link");
  ExpectOutcome(PathUnderBase(link + "/", "file"), dir.Path("real/file"), "file");
}

TEST(PathUnderRootsTest, Verdicts) {
  TempDir dir;
  std::string root = dir.MakeDir("root");
  dir.WriteFile("root/data/cache.json", "x");
  dir.WriteFile("outside/secret", "x");
  dir.Symlink(dir.Path("outside/secret"), "root/escape");
  dir.Symlink(dir.Path("root/data"), "elsewhere/into-root");
  dir.Symlink(dir.Path("outside"), "root/to-outside");
  dir.Symlink(dir.Path("outside/not-yet"), "root/dangling");
  std::string root_link = dir.Symlink(root, "root-link");
  std::vector<std::string> roots = {"", "  ", " " + root + " "};
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {"", ""},
      {root, ""},
      {root + "/data/cache.json", ""},
      {root + "/not/yet/there", ""},
      {dir.Path("elsewhere/into-root/cache.json"), ""},
      {root + "/a..b", "!path traversal is not allowed"},
      {"../root/x", "!path traversal is not allowed"},
      {root + "/escape", "!path outside trusted locations"},
      {root + "/to-outside/new-file", "!path outside trusted locations"},
      {root + "/dangling", "!path outside trusted locations"},
      {dir.Path("outside/secret"), "!path outside trusted locations"},
      {dir.path(), "!path outside trusted locations"},
      {root + "x", "!path outside trusted locations"},
      {"relative/path", "!path outside trusted locations"},
  };
  for (const Case& c : cases) ExpectOutcome(PathUnderRoots(c.path, roots), c.want, c.path);
  // A root given through a link is resolved before comparing.
  ExpectOutcome(PathUnderRoots(root + "/data", {root_link}), "", "through root link");
  ExpectOutcome(PathUnderRoots(root, {}), "!path outside trusted locations", "no roots");
  // A root that does not exist yet, below a link, matches paths below it.
  ExpectOutcome(PathUnderRoots(root_link + "/future/file", {root_link + "/future"}), "", "future root");
}

TEST(RootListsTest, DarwinWithHome) {
  ScopedEnv home("HOME", "/Users/tester/");
  std::string support = "/Users/tester/Library/Application Support/Vantrel";
  const common::OS mac = common::OS::kDarwin;
  EXPECT_EQ(DravikfileTrustedRoots(mac), (std::vector<std::string>{"/usr/local/etc/vantrel", support}));
  EXPECT_EQ(AllowedExecutableRoots({}, mac),
            (std::vector<std::string>{"/usr/local/bin", "/usr/local/libexec", "/usr/local/libexec/vantrel", support}));
  EXPECT_EQ(AllowedExecutableRoots({" /Applications/V.app/Contents/MacOS/ ", "", "  ", "a//b"}, mac),
            (std::vector<std::string>{"/usr/local/bin", "/usr/local/libexec", "/usr/local/libexec/vantrel", support,
                                      "/Applications/V.app/Contents/MacOS", "a/b"}));
}

TEST(RootListsTest, DarwinWithoutHome) {
  ScopedEnv home("HOME", "");
  const common::OS mac = common::OS::kDarwin;
  EXPECT_EQ(DravikfileTrustedRoots(mac), std::vector<std::string>{"/usr/local/etc/vantrel"});
  EXPECT_EQ(AllowedExecutableRoots({}, mac),
            (std::vector<std::string>{"/usr/local/bin", "/usr/local/libexec", "/usr/local/libexec/vantrel"}));
}

// On Linux the user's folder is trusted for configuration files only when
// it is absolute.
TEST(RootListsTest, LinuxFollowsXDG) {
  struct Case {
    const char* home;
    const char* state;
    std::vector<std::string> conf_roots;
  };
  const std::vector<std::string> etc = {"/etc/vantrel", "/usr/local/etc/vantrel"};
  auto with = [&](std::string extra) {
    std::vector<std::string> r = etc;
    r.push_back(extra);
    return r;
  };
  const Case cases[] = {
      {"/home/pat", "", with("/home/pat/.local/state/vantrel")},
      {"/home/pat", "/var/st/", with("/var/st/vantrel")},
      {"/home/pat", "rel/state", with("/home/pat/.local/state/vantrel")},
      {"", "", etc},  // .local/state/vantrel, relative
      {"", "/st", with("/st/vantrel")},
  };
  const common::OS lx = common::OS::kLinux;
  for (const Case& c : cases) {
    ScopedEnv home("HOME", c.home), state("XDG_STATE_HOME", c.state);
    SCOPED_TRACE(std::string(c.home) + "|" + c.state);
    EXPECT_EQ(DravikfileTrustedRoots(lx), c.conf_roots);
  }
  EXPECT_EQ(AllowedExecutableRoots({"/opt/x/"}, lx),
            (std::vector<std::string>{"/usr/bin", "/usr/local/bin", "/usr/lib/vantrel", "/usr/local/lib/vantrel",
                                      "/opt/x"}));
}

}  // namespace
}  // namespace vntl::safe
