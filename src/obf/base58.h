#ifndef VNTL_OBF_BASE58_H_
#define VNTL_OBF_BASE58_H_

#include <string>
#include <string_view>

#include "common/error.h"

namespace vntl::obf {

inline constexpr std::string_view kAlphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Decode turns base58 text into bytes: the text read as a big-endian number
// in base 58, with one zero byte in front for each leading "1". A character
// outside the alphabet fails with "invalid base58 character %q".
Result<std::string> Decode(std::string_view encoded);

// Encode is the inverse of Decode; only the build's table generator and the
// tests use it.
std::string Encode(std::string_view plain);

}  // namespace vntl::obf

#endif  // VNTL_OBF_BASE58_H_
