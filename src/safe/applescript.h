#ifndef VNTL_SAFE_APPLESCRIPT_H_
#define VNTL_SAFE_APPLESCRIPT_H_

#include <string>
#include <string_view>

namespace vntl::safe {

// AppleScriptString turns any text into an AppleScript string literal,
// double quotes included: line feed, carriage return, double quote and
// backslash are escaped (\n \r \" \\), every other character (tab
// included) is copied, and bytes that are not valid UTF-8 become U+FFFD.
std::string AppleScriptString(std::string_view text);

}  // namespace vntl::safe

#endif  // VNTL_SAFE_APPLESCRIPT_H_
