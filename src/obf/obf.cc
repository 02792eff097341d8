#include "obf/obf.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace vntl::obf {

namespace {

common::Mutex memo_mu;
// Never shrinks; constants are few and live for the whole process.
std::unordered_map<std::string, std::string>& Memo() REQUIRES(memo_mu) {
  static auto* memo = new std::unordered_map<std::string, std::string>;
  return *memo;
}

}  // namespace

std::string D(std::string_view encoded) {
  if (encoded.empty()) return {};
  {
    common::MutexLock lock(memo_mu);
    auto it = Memo().find(std::string(encoded));
    if (it != Memo().end()) return it->second;
  }
  // Decode outside the lock: two threads may decode the same text at once,
  // which yields the same value either way.
  Result<std::string> plain = Decode(encoded);
  if (!plain) {
    std::fprintf(stderr, "obfuscated constant decode failed: %s\n", plain.error().message().c_str());
    std::exit(1);
  }
  common::MutexLock lock(memo_mu);
  Memo()[std::string(encoded)] = *plain;
  return *plain;
}

}  // namespace vntl::obf
