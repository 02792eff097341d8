#ifndef VNTL_PLATFORM_SELF_CHECK_H_
#define VNTL_PLATFORM_SELF_CHECK_H_

#include <string>

#include "common/error.h"

namespace vntl::platform {

// The build stamps every executable with the SHA-256 digest of its own file,
// computed over the file with the 32-byte digest slot left out. The slot
// sits right after a 16-byte marker that occurs once in the file.
inline constexpr size_t kDigestMarkerSize = 16;
inline constexpr size_t kDigestSize = 32;

// VerifySelf recomputes the digest of the running executable's file and
// compares it with the stamped one.
Result<void> VerifySelf();

// RunSelfCheck ends the process with status 1 and one line on standard
// error when VerifySelf fails; it returns only when the file is unaltered.
// Every executable calls it first thing in main.
void RunSelfCheck();

// Used by the build's stamping tool and by tests: the digest of `file` with
// the slot after the marker excluded, and the slot's offset in the file.
struct DigestSlot {
  size_t offset;       // first byte of the 32-byte slot
  std::string digest;  // 32 raw bytes
};
Result<DigestSlot> ComputeFileDigest(const std::string& file, std::string_view marker);

// The marker bytes this program was built with.
std::string SelfDigestMarker();

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_SELF_CHECK_H_
