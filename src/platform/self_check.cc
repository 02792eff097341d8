#include "platform/self_check.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/unique_fd.h"

namespace vntl::platform {

namespace {

// The marker followed by the slot the build fills in. volatile keeps the
// compiler from folding the unstamped zeros into the comparison.
__attribute__((used)) volatile unsigned char self_digest[kDigestMarkerSize + kDigestSize] = {
    0x56, 0x4e, 0x54, 0x4c, 0xd1, 0x9e, 0x57, 0x3a, 0x8c, 0x02, 0xf4, 0x6b, 0xe5, 0x11, 0x7d, 0xc3};

}  // namespace

std::string SelfDigestMarker() {
  std::string marker(kDigestMarkerSize, '\0');
  for (size_t i = 0; i < kDigestMarkerSize; ++i) marker[i] = static_cast<char>(self_digest[i]);
  return marker;
}

// The file is read a block at a time, never whole: an executable with its
// debugging information runs to tens of megabytes, and a program that read
// itself into one string at start kept that peak as its resident high-water
// mark for good.
Result<DigestSlot> ComputeFileDigest(const std::string& file, std::string_view marker) {
  common::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(Error::Sys("open", file, errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::optional<size_t> slot;
  size_t total = 0;  // bytes read so far
  // The window is the last marker.size() - 1 bytes of the previous block
  // followed by this one, so that a marker across two blocks is found; one
  // inside the carried bytes alone cannot fit, so none is found twice.
  std::string window;
  std::vector<char> block(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Error::Sys("read", file, errno));
    if (n == 0) break;
    const size_t start = total;  // file offset of this block
    total += static_cast<size_t>(n);
    const size_t windowStart = start - (window.size());
    window.append(block.data(), static_cast<size_t>(n));
    for (size_t at = window.find(marker); at != std::string::npos; at = window.find(marker, at + 1)) {
      if (slot) return Fail("digest marker occurs twice in " + file);
      slot = windowStart + at + marker.size();
    }
    // This block's bytes, less any of the slot's: the slot begins after its
    // marker's last byte, so never in a block hashed before.
    const size_t end = total;
    const size_t skipFrom = slot ? std::clamp(*slot, start, end) : end;
    const size_t skipTo = slot ? std::clamp(*slot + kDigestSize, start, end) : end;
    EVP_DigestUpdate(ctx.get(), block.data(), skipFrom - start);
    EVP_DigestUpdate(ctx.get(), block.data() + (skipTo - start), end - skipTo);
    const size_t keep = std::min(window.size(), marker.size() - 1);
    window.erase(0, window.size() - keep);
  }
  if (!slot) return Fail("digest slot not found in " + file);
  if (*slot + kDigestSize > total) return Fail("digest slot truncated in " + file);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), out, &len);
  return DigestSlot{*slot, std::string(reinterpret_cast<char*>(out), len)};
}

Result<void> VerifySelf() {
  Result<DigestSlot> slot = ComputeFileDigest("/proc/self/exe", SelfDigestMarker());
  if (!slot) return std::unexpected(slot.error());
  for (size_t i = 0; i < kDigestSize; ++i) {
    if (static_cast<unsigned char>(slot->digest[i]) != self_digest[kDigestMarkerSize + i]) {
      return Fail("executable file does not match its build digest");
    }
  }
  return {};
}

void RunSelfCheck() {
  if (Result<void> ok = VerifySelf(); !ok) {
    std::fprintf(stderr, "self-check failed: %s\n", ok.error().message().c_str());
    std::exit(1);
  }
}

}  // namespace vntl::platform
