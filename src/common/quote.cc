#include "common/quote.h"

#include <fmt/format.h>

#include "common/utf8.h"

namespace vntl::common {

bool IsPrint(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r <= 0xA0 || r == 0xAD) return false;  // C1 controls, no-break space, soft hyphen
  // Separators other than the ASCII space, format characters, private use
  // and non-characters are not printable.
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF ||
      (r >= 0xFFF9 && r <= 0xFFFB) || r == 0xFFFE || r == 0xFFFF)
    return false;
  if ((r >= 0xD800 && r <= 0xF8FF) || r >= 0xF0000) return false;
  return r <= 0x10FFFF;
}

namespace {

void AppendEscaped(std::string* out, char32_t r, char quote) {
  switch (r) {
    case '\a': *out += "\\a"; return;
    case '\b': *out += "\\b"; return;
    case '\f': *out += "\\f"; return;
    case '\n': *out += "\\n"; return;
    case '\r': *out += "\\r"; return;
    case '\t': *out += "\\t"; return;
    case '\v': *out += "\\v"; return;
    case '\\': *out += "\\\\"; return;
  }
  if (r == static_cast<char32_t>(quote)) {
    out->push_back('\\');
    out->push_back(quote);
    return;
  }
  if (IsPrint(r)) {
    AppendRune(out, r);
  } else if (r < 0x20 || r == 0x7F) {
    *out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
  } else if (r < 0x10000) {
    *out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
  } else {
    *out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (r.value == kRuneError && r.size == 1) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[0]));
    } else {
      AppendEscaped(&out, r.value, '"');
    }
    s.remove_prefix(r.size);
  }
  out += '"';
  return out;
}

std::string EscapeControl(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (r.value == kRuneError && r.size == 1) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[0]));
    } else if (r.value < 0x20 || (r.value >= 0x7F && r.value <= 0x9F)) {
      AppendEscaped(&out, r.value, '"');
    } else {
      out += s.substr(0, r.size);
    }
    s.remove_prefix(r.size);
  }
  return out;
}

std::string QuoteRune(char32_t r) {
  std::string out = "'";
  AppendEscaped(&out, r, '\'');
  out += '\'';
  return out;
}

}  // namespace vntl::common
