// Resolver texts from the brand and from the network's DHCP answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "safe/resolvers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vntl;
  fuzz::FuzzInput in(data, size);
  std::vector<std::string> list;
  while (!in.Rest().empty()) list.emplace_back(in.Next());
  for (const std::string& r : list) {
    bool pub = safe::ValidateResolverIP(r, false).has_value();
    bool any = safe::ValidateResolverIP(r, true).has_value();
    // What passes as public passes with private addresses allowed as well.
    if (pub && !any) std::abort();
  }
  std::vector<std::string> kept = safe::FilterResolverIPs(list, false);
  // Filtering keeps only what passes, and what it keeps passes again.
  if (kept.size() > list.size()) std::abort();
  for (const std::string& r : kept) {
    if (!safe::ValidateResolverIP(r, false)) std::abort();
  }
  (void)safe::FilterResolverIPs(list, true);
  return 0;
}
