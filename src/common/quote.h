#ifndef VNTL_COMMON_QUOTE_H_
#define VNTL_COMMON_QUOTE_H_

#include <string>
#include <string_view>

namespace vntl::common {

// Quote returns s in double quotes the way Go's %q verb prints a string:
// printable characters as they are, \a \b \f \n \r \t \v \\ \" escaped,
// other control characters and invalid UTF-8 bytes as \xHH, other
// non-printable characters as \uHHHH or \UHHHHHHHH.
std::string Quote(std::string_view s);

// EscapeControl returns s with every control character (C0, DEL and C1)
// and every invalid UTF-8 byte escaped as Quote escapes them (\n, \x1b,
// \u0085, \xff) and everything else as it is, no quotes added: a message
// that carries outside text stays on one line.
std::string EscapeControl(std::string_view s);

// QuoteRune is Quote for one character in single quotes ('x', '\x00').
std::string QuoteRune(char32_t r);

// IsPrint approximates Go's unicode.IsPrint: letters, marks, numbers,
// punctuation, symbols and the ASCII space.
bool IsPrint(char32_t r);

}  // namespace vntl::common

#endif  // VNTL_COMMON_QUOTE_H_
