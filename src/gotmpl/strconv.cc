/*
 * Converts between Go's literal syntax and values for the template engine. ParseUint, ParseInt and
 * ParseFloat read numbers, and ParseNumber combines them into a NumberNode's int, uint and float
 * readings. UnquoteChar decodes one character or escape at a time, driven by Unquote and by
 * ParseNumber for character constants. Quote and its variants go through QuoteWith and
 * AppendEscapedRune, which leave a character as it is only when IsPrint accepts it; IsPrint uses
 * an ASCII test or a binary search over the generated kPrintableRanges. The helpers keep no shared
 * state.
 */
#include "gotmpl/strconv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <span>

#include "common/utf8.h"
#include "gotmpl/printable_table.h"

namespace vntl::gotmpl {
namespace {

// Setting bit 0x20 maps 'A'..'Z' to 'a'..'z' and leaves lowercase letters and digits unchanged, so
// 'X' and 'x' compare equal; callers only compare the result with letters.
char Lower(char c) { return static_cast<char>(c | ('x' - 'X')); }

// Gives the value of one hexadecimal digit in either case, or -1 for "not a digit"; ParseUint also
// rejects digits at or above its base, so 'a' (10) fails in base 10.
int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Underscores must sit between digits (or right after a base prefix).
bool UnderscoreOK(std::string_view s) {
  // Trace "1__2": after '1' saw is '0', the first '_' sets '_', and the second finds saw != '0'
  // and fails. A trailing '_' fails at the end, and a leading one fails because saw starts as '^'.
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  // After a 0b, 0o or 0x prefix an underscore may follow directly, so "0x_1f" passes; only after
  // 0x do the letters a-f count as digits.
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // A non-digit right after an underscore, as in "1_.5", fails; other characters are left for
    // the caller to judge.
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Go's strconv.ParseUint with base 0.
std::optional<uint64_t> ParseUint(std::string_view s0) {
  std::string_view s = s0;
  if (s.empty()) return std::nullopt;
  int base = 10;
  // A leading 0 picks the base. 0b, 0o and 0x need at least one character after them, and a bare
  // leading 0 means octal, so "017" is 15 and "08" fails. "0" alone leaves an empty body and gives
  // 0.
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  // Underscores are skipped here and are only checked afterwards, against the whole text including
  // sign and prefix, by UnderscoreOK.
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    int d = Unhex(c);
    if (d < 0 || d >= base) return std::nullopt;
    // Overflow is checked before multiplying. With base 10, n = 1844674407370955161 and d = 6 give
    // (UINT64_MAX - 6) / 10 = 1844674407370955160, which is less than n, so "18446744073709551616"
    // is rejected while "...615" passes.
    if (n > (UINT64_MAX - d) / base) return std::nullopt;  // out of range
    n = n * base + d;
  }
  if (underscores && !UnderscoreOK(s0)) return std::nullopt;
  return n;
}

// Go's strconv.ParseInt with base 0.
std::optional<int64_t> ParseInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  // The sign is removed here so ParseUint never sees one; the magnitude is then checked against
  // 2^63 separately for each sign.
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  auto u = ParseUint(s);
  if (!u) return std::nullopt;
  constexpr uint64_t kCutoff = uint64_t{1} << 63;
  // Positive values stop at 2^63 - 1, but a negative magnitude may reach 2^63. In uint64, 0 - 2^63
  // is 2^63 again, which converts to INT64_MIN, so "-9223372036854775808" parses.
  if (!neg && *u >= kCutoff) return std::nullopt;
  if (neg && *u > kCutoff) return std::nullopt;
  return neg ? static_cast<int64_t>(0 - *u) : static_cast<int64_t>(*u);
}

// Go's strconv.ParseFloat: decimal or hexadecimal (with a 'p' exponent),
// '_' separators; overflow is an error, underflow is not.
std::optional<double> ParseFloat(std::string_view s) {
  // Underscores are validated on the raw text and then removed, because strtod does not accept
  // them.
  if (s.empty() || !UnderscoreOK(s)) return std::nullopt;
  std::string t;
  for (char c : s) {
    if (c != '_') t += c;
  }
  std::string_view body = t;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  const bool hex = body.size() >= 2 && body[0] == '0' && Lower(body[1]) == 'x';
  // Only digits, '.', signs and the exponent letter get through: 'e' for decimal, or 'p' with hex
  // digits for hex. This keeps strtod from accepting words such as "inf" or "nan".
  for (char c : body.substr(hex ? 2 : 0)) {
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' ||
              (hex ? (Lower(c) >= 'a' && Lower(c) <= 'f') || Lower(c) == 'p' : Lower(c) == 'e');
    if (!ok) return std::nullopt;
  }
  // A hexadecimal float needs a 'p' exponent, so "0x1.8" is refused here even though strtod would
  // read it.
  if (hex && t.find_first_of("pP") == std::string::npos) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double f = std::strtod(t.c_str(), &end);
  // strtod must consume the whole string; a misplaced sign, as in "1+2", stops it early and fails
  // here.
  if (end != t.c_str() + t.size()) return std::nullopt;
  // ERANGE with an infinite result is overflow ("1e400") and an error; ERANGE on underflow yields
  // a tiny or zero value, which is accepted.
  if (errno == ERANGE && std::isinf(f)) return std::nullopt;
  return f;
}

// The bounds are -2^63, 2^63 and 2^64 as exact doubles. ParseNumber checks them before casting,
// because converting an out-of-range double to an integer is undefined behaviour.
bool FitsInt64(double f) { return f >= -9223372036854775808.0 && f < 9223372036854775808.0; }
bool FitsUint64(double f) { return f >= 0 && f < 18446744073709551616.0; }

constexpr std::string_view kLowerHex = "0123456789abcdef";

bool ValidRune(char32_t r) { return r <= 0x10FFFF && !(r >= 0xD800 && r <= 0xDFFF); }

// Writes the low 4*digits bits of r as lowercase hex, most significant first and zero-padded: r =
// 0xE9 with 4 digits gives "00e9".
void AppendHex(std::string* out, char32_t r, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out->push_back(kLowerHex[(r >> shift) & 0xF]);
  }
}

// One character of a quoted literal, escaped as Go's strconv does; r is a
// valid character.
void AppendEscapedRune(std::string* out, char32_t r, char quote, bool asciiOnly) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out->push_back('\\');
    out->push_back(static_cast<char>(r));
    return;
  }
  if (asciiOnly ? r < 0x80 && IsPrint(r) : IsPrint(r)) {
    common::AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': *out += "\\a"; return;
    case '\b': *out += "\\b"; return;
    case '\f': *out += "\\f"; return;
    case '\n': *out += "\\n"; return;
    case '\r': *out += "\\r"; return;
    case '\t': *out += "\\t"; return;
    case '\v': *out += "\\v"; return;
  }
  // Only controls without a named escape reach this line; 0x01, for example, prints "\x01".
  if (r < ' ' || r == 0x7F) {
    *out += "\\x";
    AppendHex(out, r, 2);
    return;
  }
  if (r < 0x10000) {
    *out += "\\u";
    AppendHex(out, r, 4);
  } else {
    *out += "\\U";
    AppendHex(out, r, 8);
  }
}

std::string QuoteWith(std::string_view s, bool asciiOnly) {
  std::string out = "\"";
  while (!s.empty()) {
    common::Rune r = common::DecodeRune(s);
    // Only a kRuneError of size 1 marks an undecodable byte. A real U+FFFD in the input is three
    // bytes long and goes through AppendEscapedRune like any other character.
    if (r.value == common::kRuneError && r.size == 1) {
      // A byte that starts no valid character keeps its value.
      out += "\\x";
      AppendHex(&out, static_cast<unsigned char>(s[0]), 2);
    } else {
      AppendEscapedRune(&out, r.value, '"', asciiOnly);
    }
    s.remove_prefix(r.size);
  }
  out += '"';
  return out;
}

std::string QuoteRuneWith(char32_t r, bool asciiOnly) {
  std::string out = "'";
  // Invalid code points are replaced by kRuneError before escaping, since AppendEscapedRune
  // requires a valid character.
  AppendEscapedRune(&out, ValidRune(r) ? r : common::kRuneError, '\'', asciiOnly);
  out += '\'';
  return out;
}

}  // namespace

bool IsPrint(char32_t r) {
  // Printable ASCII is the common case; everything else is a binary search.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  std::span<const RuneRange> ranges(kPrintableRanges, kPrintableRangeCount);
  // With this comparator, upper_bound finds the first range whose lo exceeds r, so the range
  // before it is the last one starting at or below r. r is printable only if it does not pass that
  // range's hi. This needs the table sorted and disjoint, and an r below every range gets begin()
  // and yields false.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), r,
                             [](char32_t x, const RuneRange& range) { return x < range.lo; });
  return it != ranges.begin() && r <= std::prev(it)->hi;
}

std::string Quote(std::string_view s) { return QuoteWith(s, false); }
std::string QuoteToASCII(std::string_view s) { return QuoteWith(s, true); }
std::string QuoteRune(char32_t r) { return QuoteRuneWith(r, false); }
std::string QuoteRuneToASCII(char32_t r) { return QuoteRuneWith(r, true); }

std::optional<UnquotedChar> UnquoteChar(std::string_view s, char quote) {
  if (s.empty()) return std::nullopt;
  const auto c = static_cast<unsigned char>(s[0]);
  // An unescaped quote ends a ' or " literal, so it cannot be a character there. For any other
  // quote character, such as '`', the byte is read as itself.
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"')) return std::nullopt;
  // Bytes from 0x80 up start a UTF-8 sequence, which is decoded whole and reported as a character.
  if (c >= 0x80) {
    common::Rune r = common::DecodeRune(s);
    return UnquotedChar{r.value, true, s.substr(r.size)};
  }
  if (c != '\\') return UnquotedChar{c, false, s.substr(1)};
  // A lone backslash at the end has no escape letter and fails.
  if (s.size() <= 1) return std::nullopt;
  const char e = s[1];
  s.remove_prefix(2);
  switch (e) {
    case 'a': return UnquotedChar{'\a', false, s};
    case 'b': return UnquotedChar{'\b', false, s};
    case 'f': return UnquotedChar{'\f', false, s};
    case 'n': return UnquotedChar{'\n', false, s};
    case 'r': return UnquotedChar{'\r', false, s};
    case 't': return UnquotedChar{'\t', false, s};
    case 'v': return UnquotedChar{'\v', false, s};
    case '\\': return UnquotedChar{'\\', false, s};
    // \' is accepted only in a '-quoted literal, and \" only in a "-quoted one.
    case '\'':
    case '"':
      if (e != quote) return std::nullopt;
      return UnquotedChar{static_cast<char32_t>(e), false, s};
    case 'x':
    case 'u':
    case 'U': {
      const size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (s.size() < n) return std::nullopt;
      char32_t v = 0;
      for (size_t j = 0; j < n; ++j) {
        int x = Unhex(s[j]);
        if (x < 0) return std::nullopt;
        v = (v << 4) | static_cast<char32_t>(x);
      }
      s.remove_prefix(n);
      if (e == 'x') return UnquotedChar{v, false, s};
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
      return UnquotedChar{v, true, s};
    }
    default:
      // Octal escapes are exactly three digits: \377 is 255, the largest byte, and \400 (256)
      // fails.
      if (e >= '0' && e <= '7') {
        char32_t v = e - '0';
        if (s.size() < 2) return std::nullopt;
        for (size_t j = 0; j < 2; ++j) {
          if (s[j] < '0' || s[j] > '7') return std::nullopt;
          v = (v << 3) | static_cast<char32_t>(s[j] - '0');
        }
        s.remove_prefix(2);
        if (v > 255) return std::nullopt;
        return UnquotedChar{v, false, s};
      }
      return std::nullopt;
  }
}

std::optional<std::string> Unquote(std::string_view in) {
  if (in.size() < 2) return std::nullopt;
  const char quote = in[0];
  if (quote == '`') {
    // A raw literal ends at its last byte and may hold no other backquote; its content is taken
    // without escapes.
    if (in.back() != '`' || in.substr(1, in.size() - 2).find('`') != std::string_view::npos) {
      return std::nullopt;
    }
    std::string out;
    for (char c : in.substr(1, in.size() - 2)) {
      if (c != '\r') out += c;  // carriage returns are dropped from raw strings
    }
    return out;
  }
  if (quote != '"' && quote != '\'') return std::nullopt;
  std::string out;
  std::string_view s = in.substr(1);
  // Characters are decoded until the closing quote; an unescaped newline makes a quoted literal
  // invalid.
  while (!s.empty() && s[0] != quote) {
    if (s[0] == '\n') return std::nullopt;
    auto c = UnquoteChar(s, quote);
    if (!c) return std::nullopt;
    s = c->tail;
    // Byte escapes and ASCII are appended as single bytes, so "\xff" gives the one byte 0xFF;
    // characters at or above 0x80 are UTF-8 encoded.
    if (c->value < 0x80 || !c->multibyte) {
      out += static_cast<char>(c->value);
    } else {
      common::AppendRune(&out, c->value);
    }
    // A character literal holds one character. After it only the closing quote may follow, so 'ab'
    // fails at the check below with s = "b'".
    if (quote == '\'') break;
  }
  // The closing quote must be the last byte of the input: `"a"b"` stops at the second quote with s
  // = `"b"` and fails.
  if (s.empty() || s[0] != quote || s.size() != 1) return std::nullopt;
  return out;
}

std::string ParseNumber(NumberNode* n, bool isChar) {
  const std::string& text = n->text;
  if (isChar) {
    // A character constant is decoded after its opening quote, with text[0] as the quote, and its
    // tail must be exactly the closing quote; "'ab'" leaves the tail "b'" and gets the malformed
    // message.
    auto c = UnquoteChar(std::string_view(text).substr(1), text[0]);
    if (!c) return "invalid syntax";
    if (c->tail != "'") return "malformed character constant: " + text;
    n->intValue = c->value;
    n->uintValue = c->value;
    n->floatValue = c->value;
    n->isInt = n->isUint = n->isFloat = true;
    return "";
  }
  if (!text.empty() && text.back() == 'i') return "complex constants are not supported";
  // Both integer readings are tried: "-5" parses only as int, "18446744073709551615" only as uint,
  // and small non-negative numbers as both.
  auto u = ParseUint(text);
  if (u) {
    n->isUint = true;
    n->uintValue = *u;
  }
  auto i = ParseInt(text);
  if (i) {
    n->isInt = true;
    n->intValue = *i;
    // ParseUint cannot read a sign, so "-0" would otherwise be int only; its value 0 is also given
    // as a uint.
    if (*i == 0) {  // "-0"
      n->isUint = true;
      n->uintValue = u.value_or(0);
    }
  }
  // Any integer reading also gives a float reading, taken from the int when there is one and
  // otherwise from the uint.
  if (n->isInt) {
    n->isFloat = true;
    n->floatValue = static_cast<double>(n->intValue);
  } else if (n->isUint) {
    n->isFloat = true;
    n->floatValue = static_cast<double>(n->uintValue);
  } else if (auto f = ParseFloat(text)) {
    // A float that looks like an integer is an integer too large to hold.
    if (text.find_first_of(".eEpP") == std::string::npos) {
      return "integer overflow: " + Quote(text);
    }
    n->isFloat = true;
    n->floatValue = *f;
    // A whole-number float inside the range also counts as an integer: "1e3" gives 1000 as int,
    // uint and float, "1.5" stays float only, and "-2.0" is int but not uint.
    if (FitsInt64(*f) && static_cast<double>(static_cast<int64_t>(*f)) == *f) {
      n->isInt = true;
      n->intValue = static_cast<int64_t>(*f);
    }
    if (FitsUint64(*f) && static_cast<double>(static_cast<uint64_t>(*f)) == *f) {
      n->isUint = true;
      n->uintValue = static_cast<uint64_t>(*f);
    }
  }
  // Text that no parser accepts, such as "0x" or "1.2.3", is a syntax error.
  if (!n->isInt && !n->isUint && !n->isFloat) return "illegal number syntax: " + Quote(text);
  return "";
}

}  // namespace vntl::gotmpl
