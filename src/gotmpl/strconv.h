#ifndef VNTL_GOTMPL_STRCONV_H_
#define VNTL_GOTMPL_STRCONV_H_

#include <optional>
#include <string>
#include <string_view>

#include "gotmpl/node.h"

namespace vntl::gotmpl {

// Go's literal syntax, as template constants are written in it, and Go's
// quoting, as %q, %+q, %#U, js and the engine's messages print text.

// IsPrint is Go's strconv.IsPrint: letters, marks, numbers, punctuation,
// symbols and the ASCII space, by the categories of the Unicode data the
// table in printable_table.cc was generated from. Other spaces, controls,
// format characters (U+061C, U+200B, U+FEFF), surrogates, private-use and
// unassigned code points are not printable.
bool IsPrint(char32_t r);

// Quote is Go's strconv.Quote: s in double quotes, printable characters
// as they are, \a \b \f \n \r \t \v \\ \" escaped, other control
// characters and invalid UTF-8 bytes as \xHH, other non-printable
// characters as \uHHHH or \UHHHHHHHH.
std::string Quote(std::string_view s);
// QuoteToASCII is Quote with every character outside printable ASCII
// escaped (Go's %+q).
std::string QuoteToASCII(std::string_view s);
// QuoteRune and QuoteRuneToASCII are the same for one character in single
// quotes. A code point that is no character (a surrogate, or beyond
// U+10FFFF) is quoted as U+FFFD, as Go does.
std::string QuoteRune(char32_t r);
std::string QuoteRuneToASCII(char32_t r);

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
