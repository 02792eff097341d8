#include "safe/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/time.h"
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

// Sets the file's (or link's own) modification time to `age` before now.
void Age(const std::string& path, Time now, Duration age) {
  Time t = now.Add(-age);
  struct timespec times[2] = {{t.UnixSeconds(), t.Nanosecond()}, {t.UnixSeconds(), t.Nanosecond()}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A write killed between creating its temporary file and renaming it
// leaves the file behind; a sweep at start removes such files and only them.
TEST(SweepStaleTemporariesTest, RemovesOldTemporariesOfOurNamingOnly) {
  using std::chrono::minutes;
  TempDir dir;
  const Time now = Time::Now();
  struct Case {
    const char* name;
    Duration age;
    bool removed;
  } cases[] = {
      {".vntl-2871530", minutes(11), true},
      {".vntl-4294967295", minutes(10), true},   // exactly the stale age
      {".vntl-0", minutes(600), true},
      {".vntl-2871531", minutes(9), false},      // may be a write still running
      {".vntl-", minutes(60), false},
      {".vntl-12a", minutes(60), false},
      {".vntl-12345678901", minutes(60), false},  // longer than any suffix we make
      {"vntl-123", minutes(60), false},
      {".vntl-123.json", minutes(60), false},
      {"state.json", minutes(60), false},
  };
  for (const Case& c : cases) Age(dir.WriteFile(c.name, "partial"), now, c.age);
  // Only regular files of this user: no link, folder or other user's file.
  const std::string target = dir.WriteFile("keep/target", "x");
  Age(dir.Symlink(target, ".vntl-77"), now, minutes(60));
  Age(dir.MakeDir(".vntl-88"), now, minutes(60));
  const std::string foreign = dir.WriteFile(".vntl-99", "x");
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  Age(foreign, now, minutes(60));

  // The folder named twice, a missing and a relative one are harmless.
  EXPECT_EQ(SweepStaleTemporaries({dir.path(), dir.path() + "/", dir.Path("missing"), "relative"}, now), 3);
  for (const Case& c : cases) EXPECT_EQ(common::Exists(dir.Path(c.name)), !c.removed) << c.name;
  for (const char* kept : {".vntl-77", ".vntl-88", ".vntl-99", "keep/target"}) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir.Path(kept)))) << kept;
  }
}

// The sweep knows the names AtomicWrite really makes: the name a failed
// write reports is one it would remove.
TEST(SweepStaleTemporariesTest, RecognisesTheWritersOwnNames) {
  TempDir dir;
  dir.WriteFile("target/keep", "x");  // a folder in the way, so the rename fails and names the file
  auto r = AtomicWrite(dir.Path("target"), "data", 0644);
  ASSERT_FALSE(r);
  std::string name = r.error().message().substr(std::string("rename " + dir.path() + "/").size());
  name = name.substr(0, name.find(' '));
  ASSERT_TRUE(name.starts_with(".vntl-")) << name;
  const Time now = Time::Now();
  Age(dir.WriteFile(name, "left behind"), now, kStaleTemporaryAge);
  EXPECT_EQ(SweepStaleTemporaries({dir.path()}, now), 1);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"target"});
}

}  // namespace
}  // namespace vntl::safe
