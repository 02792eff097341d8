// The user's state file: loaded, and what it loads to is written back to
// text that loads to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "brand/config.h"
#include "fuzz_input.h"
#include "state/user_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vntl;
  static fuzz::MemoryFile file;
  state::UserState user = state::LoadUser(file.Set(std::string_view(reinterpret_cast<const char*>(data), size)));
  std::string text = state::EncodeUser(user);
  if (state::EncodeUser(state::LoadUser(file.Set(text))) != text) std::abort();

  Time now = Time::Unix(1700000000);
  (void)state::Compute(brand::Config(), now, user);
  (void)state::EffectiveFeatures(brand::Config(), user);
  (void)user.TempDisable.Remaining(now);
  return 0;
}
