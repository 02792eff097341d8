// The captive-portal escape's state file: decode, validate, and a decoded
// state encodes to text that decodes to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "network/escape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vntl;
  auto st = network::decodeEscapeState(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!st) return 0;
  (void)network::validateEscapeState(*st);
  (void)network::validatedDNSServers(st->UsedDHCPServers);
  auto again = network::decodeEscapeState(network::encodeEscapeState(*st));
  if (!again || !(*again == *st)) std::abort();
  return 0;
}
