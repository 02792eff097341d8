#include "common/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/path.h"
#include "common/unique_fd.h"

namespace vntl::common {

namespace {

Result<std::string> ReadFd(int fd, const std::string& path, size_t limit) {
  std::string data;
  char buf[65536];
  while (data.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::Sys("read", path, errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  if (data.size() > limit + 1) data.resize(limit + 1);
  return data;
}

}  // namespace

Result<std::string> ReadFileLimited(const std::string& path, size_t limit) {
  UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f.valid()) return std::unexpected(Error::Sys("open", path, errno));
  struct stat st;
  if (::fstat(f.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return std::unexpected(Error::Sys("read", path, EISDIR));
  }
  return ReadFd(f.get(), path, limit);
}

Result<std::string> ReadFile(const std::string& path) {
  return ReadFileLimited(path, static_cast<size_t>(-2));
}

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

Result<void> WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  UniqueFd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!f.valid()) return std::unexpected(Error::Sys("open", path, errno));
  if (int err = WriteAll(f.get(), data)) return std::unexpected(Error::Sys("write", path, err));
  if (f.Close() != 0) return std::unexpected(Error::Sys("close", path, errno));
  return {};
}

Result<void> MkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(Error::Sys("mkdir", path, ENOTDIR));
  }
  std::string parent = Dir(path);
  if (parent != path && parent != "." && parent != "/") {
    if (auto r = MkdirAll(parent, mode); !r) return r;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(Error::Sys("mkdir", path, err));
  }
  return {};
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace vntl::common
