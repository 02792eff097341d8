// The store's answer to the update check.
#include <cstddef>
#include <cstdint>

#include "version/update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vntl;
  auto info = version::parseUpdateAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (info) (void)version::UpdateMessage(*info, "1.0.0");
  return 0;
}
