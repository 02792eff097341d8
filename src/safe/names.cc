#include "safe/names.h"

#include <string>

#include "common/strings.h"

namespace vntl::safe {

namespace {

// The longest name in wire form, length octets included.
constexpr size_t kMaxWireLength = 256;
constexpr size_t kMaxLabelLength = 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when s ends in a dot that no backslash escapes.
bool EndsInUnescapedDot(std::string_view s) {
  if (!s.ends_with('.')) return false;
  s.remove_suffix(1);
  size_t backslashes = 0;
  while (backslashes < s.size() && s[s.size() - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 0;
}

}  // namespace

bool IsDomainName(std::string_view input) {
  if (input.empty()) return false;
  std::string s(input);
  if (!EndsInUnescapedDot(s)) s += '.';
  size_t wire = 0;   // octets used so far
  size_t begin = 0;  // where the current label starts, less escape overhead
  bool was_dot = false;
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '\\':
        if (wire + 1 > kMaxWireLength) return false;
        // "\DDD" or "\X" stands for one octet.
        if (i + 3 < s.size() && IsDigit(s[i + 1]) && IsDigit(s[i + 2]) && IsDigit(s[i + 3])) {
          i += 3;
          begin += 3;
        } else {
          ++i;
          ++begin;
        }
        was_dot = false;
        break;
      case '.': {
        if (i == 0 && s.size() > 1) return false;  // only the root may start with a dot
        if (was_dot) return false;
        was_dot = true;
        size_t label = i - begin;
        if (label > kMaxLabelLength) return false;
        wire += 1 + label;
        if (wire > kMaxWireLength) return false;
        begin = i + 1;
        break;
      }
      default:
        was_dot = false;
    }
  }
  return true;
}

bool ValidDNSName(std::string_view name) {
  name = common::TrimSpace(name);
  if (name.empty() || name.size() > 253) return false;
  if (name.find_first_of("/\\@ \t\r\n") != std::string_view::npos) return false;
  return IsDomainName(name);
}

bool ValidServiceName(std::string_view name) {
  name = common::TrimSpace(name);
  return !name.empty() && name.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

}  // namespace vntl::safe
