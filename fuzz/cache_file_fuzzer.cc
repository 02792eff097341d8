// The DNS cache file as the agent loads it at start.
#include <cstddef>
#include <cstdint>

#include "dnscache/cache.h"
#include "dnscache/cache_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vntl;
  static fuzz::MemoryFile file;
  dnscache::Cache cache(1000);
  if (!dnscache::LoadFile(file.Set(std::string_view(reinterpret_cast<const char*>(data), size)), cache)) return 0;
  (void)cache.Snapshot();
  return 0;
}
