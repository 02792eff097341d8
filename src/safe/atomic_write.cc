#include "safe/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <set>

#include "common/file.h"
#include "common/path.h"
#include "common/unique_fd.h"

namespace vntl::safe {

namespace {

// How many random names are tried before giving up on a crowded folder.
constexpr int kCreateAttempts = 10000;

// A temporary file is named this prefix and a random 32-bit number in
// decimal; the sweep recognises exactly that form.
constexpr std::string_view kTempPrefix = ".vntl-";

std::string TempName(uint32_t random) { return std::string(kTempPrefix) + std::to_string(random); }

bool IsTempName(std::string_view name) {
  if (!name.starts_with(kTempPrefix)) return false;
  std::string_view suffix = name.substr(kTempPrefix.size());
  return !suffix.empty() && suffix.size() <= 10 &&
         suffix.find_first_not_of("0123456789") == std::string_view::npos;
}

// A temporary file that is closed and removed unless it was renamed away.
class TempFile {
 public:
  ~TempFile() {
    fd_.Reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Result<void> Create(const std::string& dir) {
    for (int i = 0; i < kCreateAttempts; ++i) {
      std::string name = common::Join({dir, TempName(arc4random())});
      int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        fd_ = common::UniqueFd(fd);
        path_ = std::move(name);
        return {};
      }
      if (errno != EEXIST) return std::unexpected(Error::Sys("open", name, errno));
    }
    return std::unexpected(Error::Sys("createtemp", common::Join({dir, std::string(kTempPrefix) + "*"}), EEXIST));
  }

  Result<void> Fill(std::string_view data, mode_t mode) {
    // Set explicitly so the umask does not narrow the requested mode.
    if (::fchmod(fd_.get(), mode) != 0) return Sys("chmod");
    if (int err = common::WriteAll(fd_.get(), data)) return std::unexpected(Error::Sys("write", path_, err));
    // Without this a power loss after the rename can leave an empty target.
    if (::fsync(fd_.get()) != 0) return Sys("sync");
    if (fd_.Close() != 0) return Sys("close");
    return {};
  }

  Result<void> RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return std::unexpected(Error::Sys("rename", path_ + " " + target, errno));
    }
    path_.clear();
    return {};
  }

 private:
  std::unexpected<Error> Sys(std::string_view op) const { return std::unexpected(Error::Sys(op, path_, errno)); }

  common::UniqueFd fd_;
  std::string path_;
};

// Flushes the folder's entry list so the rename itself survives a power loss.
Result<void> SyncDir(const std::string& dir) {
  common::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(Error::Sys("open", dir, errno));
  int rc = ::fsync(fd.get());
  int err = errno;
  // Some file systems cannot flush a folder; the data itself is flushed.
  if (rc != 0 && err != EINVAL) return std::unexpected(Error::Sys("sync", dir, err));
  return {};
}

bool IsStaleTemp(int dirfd, const char* name, Time now) {
  struct stat st;
  if (!IsTempName(name) || ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return now.Sub(Time::Unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)) >= kStaleTemporaryAge;
}

int SweepDir(const std::string& path, Time now) {
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return 0;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd.get()), ::closedir);
  if (!dir) return 0;
  // The stream owns the descriptor from here; closedir closes it.
  const int dirfd = fd.Release();
  int removed = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    if (IsStaleTemp(dirfd, e->d_name, now) && ::unlinkat(dirfd, e->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace

int SweepStaleTemporaries(const std::vector<std::string>& dirs, Time now) {
  std::set<std::string> seen;
  int removed = 0;
  for (const std::string& dir : dirs) {
    std::string clean = common::Clean(dir);
    if (!common::IsAbs(clean) || !seen.insert(clean).second) continue;
    removed += SweepDir(clean, now);
  }
  return removed;
}

Result<void> AtomicWrite(const std::string& path, std::string_view data, mode_t mode) {
  std::string dir = common::Dir(path);
  if (auto r = common::MkdirAll(dir, 0755); !r) return r;
  TempFile tmp;
  if (auto r = tmp.Create(dir); !r) return r;
  if (auto r = tmp.Fill(data, mode); !r) return r;
  if (auto r = tmp.RenameTo(path); !r) return r;
  return SyncDir(dir);
}

}  // namespace vntl::safe
