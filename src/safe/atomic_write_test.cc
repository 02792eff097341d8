#include "safe/atomic_write.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/file.h"
#include "testing/temp_dir.h"

namespace vntl::safe {
namespace {

using testing::TempDir;

// Sets the process umask for one test and restores it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWriteTest, CreatesFoldersAndFileWithExactMode) {
  TempDir dir;
  ScopedUmask mask(022);
  std::string path = dir.Path("a/b/hosts");
  ASSERT_TRUE(AtomicWrite(path, "1.2.3.4 example.com\n", 0644));
  EXPECT_EQ(common::ReadFile(path).value_or(""), "1.2.3.4 example.com\n");
  EXPECT_EQ(Mode(path), 0644u);
  EXPECT_EQ(Mode(dir.Path("a")), 0755u);
  EXPECT_EQ(Mode(dir.Path("a/b")), 0755u);
  EXPECT_EQ(Entries(dir.Path("a/b")), std::vector<std::string>{"hosts"});
}

TEST(AtomicWriteTest, ModeIsNotNarrowedByUmask) {
  TempDir dir;
  ScopedUmask mask(077);
  for (mode_t mode : {0644u, 0600u, 0755u}) {
    std::string path = dir.Path("file");
    ASSERT_TRUE(AtomicWrite(path, "x", mode));
    EXPECT_EQ(Mode(path), mode);
  }
}

TEST(AtomicWriteTest, ReplacesContentAndModeOfExistingFile) {
  TempDir dir;
  std::string path = dir.WriteFile("state.json", "old content that is longer", 0644);
  ASSERT_TRUE(AtomicWrite(path, "new", 0600));
  EXPECT_EQ(common::ReadFile(path).value_or(""), "new");
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicWriteTest, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  dir.WriteFile("target/keep", "x");  // a folder in the way of the target
  auto r = AtomicWrite(dir.Path("target"), "data", 0644);
  ASSERT_FALSE(r);
  std::string msg = r.error().message();
  EXPECT_TRUE(msg.starts_with("rename " + dir.path() + "/.vntl-")) << msg;
  EXPECT_TRUE(msg.ends_with(" " + dir.Path("target") + ": is a directory")) << msg;
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"target"});
}

TEST(AtomicWriteTest, FailedWriteLeavesTargetAndNoTemporaryFile) {
  TempDir dir;
  std::string path = dir.WriteFile("cache.json", "previous");
  // A file size limit makes the write fail part-way with EFBIG.
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 16;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = AtomicWrite(path, std::string(1024, 'x'), 0600);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r);
  std::string msg = r.error().message();
  EXPECT_TRUE(msg.starts_with("write " + dir.path() + "/.vntl-")) << msg;
  EXPECT_TRUE(msg.ends_with(": file too large")) << msg;
  EXPECT_EQ(common::ReadFile(path).value_or(""), "previous");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"cache.json"});
}

TEST(AtomicWriteTest, FolderThatCannotBeCreated) {
  TempDir dir;
  dir.WriteFile("file", "x");
  auto r = AtomicWrite(dir.Path("file/sub/target"), "data", 0644);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "mkdir " + dir.Path("file") + ": not a directory");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"file"});
}

}  // namespace
}  // namespace vntl::safe
