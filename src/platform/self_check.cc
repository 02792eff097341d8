#include "platform/self_check.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/file.h"

namespace vntl::platform {

namespace {

// The marker followed by the slot the build fills in. volatile keeps the
// compiler from folding the unstamped zeros into the comparison.
__attribute__((used)) volatile unsigned char self_digest[kDigestMarkerSize + kDigestSize] = {
    0x56, 0x4e, 0x54, 0x4c, 0xd1, 0x9e, 0x57, 0x3a, 0x8c, 0x02, 0xf4, 0x6b, 0xe5, 0x11, 0x7d, 0xc3};

std::string Sha256(std::string_view a, std::string_view b) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx.get(), a.data(), a.size());
  EVP_DigestUpdate(ctx.get(), b.data(), b.size());
  EVP_DigestFinal_ex(ctx.get(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string SelfDigestMarker() {
  std::string marker(kDigestMarkerSize, '\0');
  for (size_t i = 0; i < kDigestMarkerSize; ++i) marker[i] = static_cast<char>(self_digest[i]);
  return marker;
}

Result<DigestSlot> ComputeFileDigest(const std::string& file, std::string_view marker) {
  Result<std::string> data = common::ReadFile(file);
  if (!data) return std::unexpected(data.error());
  size_t at = data->find(marker);
  if (at == std::string::npos) return Fail("digest slot not found in " + file);
  if (data->find(marker, at + 1) != std::string::npos) return Fail("digest marker occurs twice in " + file);
  size_t slot = at + marker.size();
  if (slot + kDigestSize > data->size()) return Fail("digest slot truncated in " + file);
  std::string_view all(*data);
  return DigestSlot{slot, Sha256(all.substr(0, slot), all.substr(slot + kDigestSize))};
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
