#ifndef VNTL_COMMON_STRINGS_H_
#define VNTL_COMMON_STRINGS_H_

#include <string>
#include <string_view>
#include <vector>

namespace vntl::common {

// White space as Unicode defines it: ASCII \t \n \v \f \r and space, plus
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpace(char32_t r);

// TrimSpace removes leading and trailing white space (see IsSpace).
std::string_view TrimSpace(std::string_view s);
std::string TrimSpaceCopy(std::string_view s);

// Trim removes leading and trailing bytes found in `cutset`.
std::string_view Trim(std::string_view s, std::string_view cutset);

// ASCII-only case mapping, as used for host names and schemes.
std::string ToLower(std::string_view s);
bool EqualFold(std::string_view a, std::string_view b);

// Split cuts s around every `sep`; an empty s gives one empty element.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
// Fields splits around runs of white space; no empty elements.
std::vector<std::string> Fields(std::string_view s);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// Lines splits text at "\n" (a trailing "\r" is kept); no element for the
// empty tail after a final line feed.
std::vector<std::string> Lines(std::string_view s);

}  // namespace vntl::common

#endif  // VNTL_COMMON_STRINGS_H_
