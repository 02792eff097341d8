#ifndef VNTL_COMMON_UTF8_H_
#define VNTL_COMMON_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vntl::common {

inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes the rune at the start of s. Invalid or truncated encodings give
// kRuneError with size 1; an empty input gives kRuneError with size 0.
struct Rune {
  char32_t value;
  size_t size;
};
Rune DecodeRune(std::string_view s);

// Appends the UTF-8 encoding of r (kRuneError for invalid code points).
void AppendRune(std::string* out, char32_t r);

}  // namespace vntl::common

#endif  // VNTL_COMMON_UTF8_H_
