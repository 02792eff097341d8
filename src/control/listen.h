#ifndef VNTL_CONTROL_LISTEN_H_
#define VNTL_CONTROL_LISTEN_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/unique_fd.h"

namespace vntl::control {

// EnsurePrivateFolder makes folder this user's private folder: created
// (0700, missing parents too) when missing; an existing one must be a real
// folder, not a link, owned by the effective user, and loses any group or
// other permission bits. Errors: the system's ("mkdir PATH: ..."), or
//   folder PATH: not a folder
//   folder PATH: owned by uid N, not by this user (uid M)
Result<void> EnsurePrivateFolder(std::string_view folder);

// ControlListener is a listening Unix-domain socket at folder/control.sock
// whose file is owner-only (0600) from the moment it has that name.
// Moving it leaves the socket file in place; Remove takes it away.
class ControlListener {
 public:
  // Listen makes folder private (EnsurePrivateFolder) and binds the socket.
  // A socket file left by a dead server is replaced; a live one, or any
  // other kind of file at that name, is left alone and Listen fails:
  //   control socket PATH: another agent is serving it
  //   control socket PATH: the name is taken by something that is not a socket
  // and the path-length error of UnixAddressFor.
  static Result<ControlListener> Listen(std::string_view folder);

  ControlListener(ControlListener&&) = default;
  ControlListener& operator=(ControlListener&&) = default;

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Removes the socket file if it is still the one Listen made.
  void Remove() const;

 private:
  ControlListener(common::UniqueFd fd, std::string path, dev_t dev, ino_t ino)
      : fd_(std::move(fd)), path_(std::move(path)), dev_(dev), ino_(ino) {}

  common::UniqueFd fd_;
  std::string path_;
  dev_t dev_;
  ino_t ino_;
};

}  // namespace vntl::control

#endif  // VNTL_CONTROL_LISTEN_H_
