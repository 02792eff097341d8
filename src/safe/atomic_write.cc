#include "safe/atomic_write.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file.h"
#include "common/path.h"
#include "common/unique_fd.h"

namespace vntl::safe {

namespace {

// How many random names are tried before giving up on a crowded folder.
constexpr int kCreateAttempts = 10000;

// A temporary file that is closed and removed unless it was renamed away.
class TempFile {
 public:
  ~TempFile() {
    fd_.Reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Result<void> Create(const std::string& dir) {
    for (int i = 0; i < kCreateAttempts; ++i) {
      std::string name = common::Join({dir, ".vntl-" + std::to_string(arc4random())});
      int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        fd_ = common::UniqueFd(fd);
        path_ = std::move(name);
        return {};
      }
      if (errno != EEXIST) return std::unexpected(Error::Sys("open", name, errno));
    }
    return std::unexpected(Error::Sys("createtemp", common::Join({dir, ".vntl-*"}), EEXIST));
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

}  // namespace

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
