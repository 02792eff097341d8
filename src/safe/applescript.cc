#include "safe/applescript.h"

#include "common/utf8.h"

namespace vntl::safe {

std::string AppleScriptString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    common::Rune r = common::DecodeRune(text);
    text.remove_prefix(r.size);
    switch (r.value) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        common::AppendRune(&out, r.value);
    }
  }
  out += '"';
  return out;
}

}  // namespace vntl::safe
