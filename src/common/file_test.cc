#include "common/file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace vntl::common {
namespace {

TEST(FileTest, ReadFileReportsTheSystemError) {
  testing::TempDir dir;
  auto missing = ReadFile(dir.Path("none"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "open " + dir.Path("none") + ": no such file or directory");
  EXPECT_EQ(missing.error().Errno(), ENOENT);
  auto folder = ReadFile(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), "read " + dir.path() + ": is a directory");
}

TEST(FileTest, ReadFileLimitedReadsOneByteMore) {
  testing::TempDir dir;
  std::string p = dir.WriteFile("f", std::string(100, 'a'));
  EXPECT_EQ(ReadFileLimited(p, 100)->size(), 100u);
  EXPECT_EQ(ReadFileLimited(p, 99)->size(), 100u);
  EXPECT_EQ(ReadFileLimited(p, 10)->size(), 11u);
  EXPECT_EQ(ReadFile(p)->size(), 100u);
}

TEST(FileTest, MkdirAllCreatesParentsAndAcceptsExisting) {
  testing::TempDir dir;
  std::string deep = dir.Path("a/b/c");
  ASSERT_TRUE(MkdirAll(deep, 0755).has_value());
  ASSERT_TRUE(MkdirAll(deep, 0755).has_value());
  struct stat st;
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  std::string file = dir.WriteFile("plain", "x");
  auto r = MkdirAll(file + "/sub", 0755);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "mkdir " + file + ": not a directory");
}

}  // namespace
}  // namespace vntl::common
