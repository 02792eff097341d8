// Build step run after linking each executable: writes the SHA-256 digest of
// the file (slot excluded) into its digest slot.
//
//   stamp_digest EXECUTABLE

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/self_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stamp_digest EXECUTABLE\n");
    return 2;
  }
  auto slot = vntl::platform::ComputeFileDigest(argv[1], vntl::platform::SelfDigestMarker());
  if (!slot) {
    std::fprintf(stderr, "stamp_digest: %s\n", slot.error().message().c_str());
    return 1;
  }
  int fd = open(argv[1], O_WRONLY | O_CLOEXEC);
  if (fd < 0 || pwrite(fd, slot->digest.data(), slot->digest.size(), static_cast<off_t>(slot->offset)) !=
                    static_cast<ssize_t>(slot->digest.size())) {
    std::perror("stamp_digest");
    return 1;
  }
  return close(fd) == 0 ? 0 : 1;
}
