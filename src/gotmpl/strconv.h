#ifndef VNTL_GOTMPL_STRCONV_H_
#define VNTL_GOTMPL_STRCONV_H_

#include <optional>
#include <string>
#include <string_view>

#include "gotmpl/node.h"

namespace vntl::gotmpl {

// Go's literal syntax, as template constants are written in it.

struct UnquotedChar {
  char32_t value;
  bool multibyte;  // value is a character; otherwise a single byte (\x, octal)
  std::string_view tail;
};

// UnquoteChar decodes the first character or escape of s inside a literal
// quoted with `quote`; nullopt on bad syntax.
std::optional<UnquotedChar> UnquoteChar(std::string_view s, char quote);

// Unquote returns the value of a "double-quoted", `raw` or 'c' literal;
// nullopt on bad syntax (Go reports "invalid syntax").
std::optional<std::string> Unquote(std::string_view s);

// ParseNumber fills n from its text (decimal, 0x/0o/0b/0 prefixes, floats,
// '_' separators, character constants when isChar). Returns an error text
// in Go's form, or "" on success. Imaginary and complex constants are
// refused: nothing in our data can use them.
std::string ParseNumber(NumberNode* n, bool isChar);

}  // namespace vntl::gotmpl

#endif  // VNTL_GOTMPL_STRCONV_H_
