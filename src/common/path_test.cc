#include "common/path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace vntl::common {
namespace {

TEST(PathTest, CleanMatchesLexicalNormalForm) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},           {"/", "/"},         {"//a//b/", "/a/b"}, {"a/./b/.", "a/b"},
      {"a/../b", "b"},     {"a/../../b", "../b"}, {"/../a", "/a"},  {"../../x/..", "../.."},
      {"./", "."},         {"a/..", "."},      {"/a/b/../../..", "/"}, {"a..b/./c", "a..b/c"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

TEST(PathTest, DirBaseJoin) {
  EXPECT_EQ(Dir("/a/b/c.yaml"), "/a/b");
  EXPECT_EQ(Dir("c.yaml"), ".");
  EXPECT_EQ(Dir("/c"), "/");
  EXPECT_EQ(Base("/a/b/"), "b");
  EXPECT_EQ(Base(""), ".");
  EXPECT_EQ(Base("///"), "/");
  EXPECT_EQ(Join({"/home/u", "Library", "Application Support"}), "/home/u/Library/Application Support");
  EXPECT_EQ(Join({"", "a", "", "../b"}), "b");
  EXPECT_EQ(Join({"", ""}), "");
}

TEST(PathTest, Rel) {
  struct Case {
    const char* base;
    const char* targ;
    const char* want;  // nullptr: error
  } cases[] = {
      {"/a", "/a", "."},        {"/a", "/a/b/c", "b/c"},  {"/a/b", "/a/c", "../c"},
      {"/a", "/ab", "../ab"},   {"a", "/a", nullptr},     {"/a", "a", nullptr},
      {"../a", "b", nullptr},   {".", "a/b", "a/b"},      {"/", "/x", "x"},
  };
  for (const Case& c : cases) {
    auto got = Rel(c.base, c.targ);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.base << " " << c.targ;
    } else {
      ASSERT_TRUE(got.has_value()) << c.base << " " << c.targ;
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(PathTest, UnderRootIsByteWiseAndNeedsSeparator) {
  EXPECT_TRUE(UnderRoot("/usr/local/bin", "/usr/local/bin"));
  EXPECT_TRUE(UnderRoot("/usr/local/bin/x", "/usr/local/bin"));
  EXPECT_FALSE(UnderRoot("/usr/local/binary", "/usr/local/bin"));
  EXPECT_FALSE(UnderRoot("/USR/local/bin/x", "/usr/local/bin"));
  EXPECT_TRUE(UnderRoot("/x", "/"));
}

TEST(PathTest, EvalSymlinksFollowsEveryLink) {
  testing::TempDir dir;
  dir.WriteFile("real/file", "x");
  dir.Symlink("real", "abs-link-target-rel");
  dir.Symlink(dir.Path("real/file"), "abs");
  dir.Symlink("../real", "sub/up");
  dir.Symlink("loop2", "loop1");
  dir.Symlink("loop1", "loop2");

  EXPECT_EQ(*EvalSymlinks(dir.Path("abs-link-target-rel/file")), dir.Path("real/file"));
  EXPECT_EQ(*EvalSymlinks(dir.Path("abs")), dir.Path("real/file"));
  EXPECT_EQ(*EvalSymlinks(dir.Path("sub/up/file")), dir.Path("real/file"));
  EXPECT_EQ(*EvalSymlinks(dir.Path("sub/../real//./file")), dir.Path("real/file"));

  auto missing = EvalSymlinks(dir.Path("real/nope"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "lstat " + dir.Path("real/nope") + ": no such file or directory");
  EXPECT_FALSE(EvalSymlinks(dir.Path("loop1")).has_value());
  EXPECT_FALSE(EvalSymlinks(dir.Path("real/file/x")).has_value());
}

TEST(PathTest, EvalSymlinksKeepsRelativePathsRelative) {
  testing::TempDir dir;
  dir.WriteFile("real/file", "x");
  dir.Symlink("real", "link");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto got = EvalSymlinks("link/file");
  auto dot = EvalSymlinks(".");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(*got, "real/file");
  EXPECT_EQ(*dot, ".");
}

}  // namespace
TEST(PathTest, EvalSymlinksPartialFollowsLinksAsFarAsEntriesExist) {
  testing::TempDir dir;
  dir.WriteFile("real/file", "x");
  dir.MakeDir("outside");
  dir.Symlink(dir.Path("outside"), "base/to-outside");
  dir.Symlink(dir.Path("outside/not-yet"), "base/dangling");
  dir.Symlink("loop2", "loop1");
  dir.Symlink("loop1", "loop2");
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {dir.Path("real/file"), dir.Path("real/file")},
      {dir.Path("base/to-outside/new/file"), dir.Path("outside/new/file")},
      {dir.Path("base/dangling"), dir.Path("outside/not-yet")},
      {dir.Path("base/dangling/deeper"), dir.Path("outside/not-yet/deeper")},
      {dir.Path("real/file/below"), dir.Path("real/file/below")},
      {dir.path() + "/missing/../real/x", dir.Path("real/x")},
  };
  for (const Case& c : cases) {
    auto got = EvalSymlinksPartial(c.path);
    ASSERT_TRUE(got) << c.path << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.path;
  }
  EXPECT_FALSE(EvalSymlinksPartial(dir.Path("loop1/x")).has_value());
}

}  // namespace vntl::common
