#include "control/listen.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "common/file.h"
#include "common/path.h"
#include "control/socket.h"

namespace vntl::control {

namespace {

// Only agents of this user connect; a handful waiting is plenty.
constexpr int kBacklog = 16;

// Succeeds when nothing, or the socket of a server that has gone, is at path.
Result<void> checkFree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return Fail(Error::Sys("lstat", path, errno));
  }
  if (!S_ISSOCK(st.st_mode)) {
    return Fail("control socket " + path + ": the name is taken by something that is not a socket");
  }
  Result<common::UniqueFd> live = DialUnix(path, std::chrono::seconds(1));
  if (live) return Fail("control socket " + path + ": another agent is serving it");
  // Nobody listens on a socket file whose server died: it is stale.
  if (live.error().Errno() == ECONNREFUSED) return {};
  return Fail(Error::Wrap("control socket " + path, live.error()));
}

// A folder made by mkdtemp (mode 0700), removed with the socket left in it.
class PrivateDir {
 public:
  explicit PrivateDir(std::string path) : path_(std::move(path)) {}
  ~PrivateDir() {
    ::unlink(socketPath().c_str());
    ::rmdir(path_.c_str());
  }
  // The name is as long as "/control.sock" together with the folder's, so
  // whatever fits the final path fits here.
  std::string socketPath() const { return path_ + "/s"; }

 private:
  std::string path_;
};

Result<common::UniqueFd> bindAndListen(const std::string& path) {
  Result<UnixAddress> a = UnixAddressFor(path);
  if (!a) return Fail(a.error());
  common::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Fail(Error::Sys("socket", "", errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a->addr), a->len) != 0) {
    return Fail(Error::Sys("bind", path, errno));
  }
  // Inside the private folder nobody else can reach the file yet, so
  // narrowing its mode after bind leaves no window.
  if (::chmod(path.c_str(), 0600) != 0) return Fail(Error::Sys("chmod", path, errno));
  if (::listen(fd.get(), kBacklog) != 0) return Fail(Error::Sys("listen", path, errno));
  return fd;
}

}  // namespace

Result<void> EnsurePrivateFolder(std::string_view folder) {
  const std::string dir(folder);
  if (auto made = common::MkdirAll(dir, 0700); !made) return Fail(made.error());
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return Fail(Error::Sys("lstat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return Fail("folder " + dir + ": not a folder");
  const uid_t me = ::geteuid();
  if (st.st_uid != me) {
    return Failf("folder {}: owned by uid {}, not by this user (uid {})", dir, st.st_uid, me);
  }
  // Ours, so ours to narrow: an earlier version made it 0755.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0) {
    return Fail(Error::Sys("chmod", dir, errno));
  }
  return {};
}

Result<ControlListener> ControlListener::Listen(std::string_view folder) {
  const std::string path = ControlSocketPath(folder);
  if (auto a = UnixAddressFor(path); !a) return Fail(a.error());
  if (auto made = EnsurePrivateFolder(folder); !made) return Fail(made.error());
  if (auto free = checkFree(path); !free) return Fail(free.error());

  std::string tmpl = common::Join({folder, ".ctlXXXXXX"});
  if (::mkdtemp(tmpl.data()) == nullptr) return Fail(Error::Sys("mkdir", tmpl, errno));
  PrivateDir dir(tmpl);
  const std::string bound = dir.socketPath();
  Result<common::UniqueFd> fd = bindAndListen(bound);
  if (!fd) return Fail(fd.error());
  struct stat st;
  if (::lstat(bound.c_str(), &st) != 0) return Fail(Error::Sys("lstat", bound, errno));
  // The rename replaces a stale socket in one step; the file keeps its
  // inode, which Remove checks before it unlinks.
  if (::rename(bound.c_str(), path.c_str()) != 0) return Fail(Error::Sys("rename", bound + " " + path, errno));
  return ControlListener(std::move(*fd), path, st.st_dev, st.st_ino);
}

void ControlListener::Remove() const {
  struct stat st;
  if (path_.empty() || ::lstat(path_.c_str(), &st) != 0) return;
  if (S_ISSOCK(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

}  // namespace vntl::control
