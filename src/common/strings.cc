#include "common/strings.h"

#include "common/utf8.h"

namespace vntl::common {

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
  }
  return r >= 0x2000 && r <= 0x200A;
}

namespace {

// Size of the white-space rune that ends s, or 0.
size_t TrailingSpace(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    Rune r = DecodeRune(s.substr(s.size() - n));
    if (r.size == n && r.value != kRuneError) return IsSpace(r.value) ? n : 0;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (r.value == kRuneError || !IsSpace(r.value)) break;
    s.remove_prefix(r.size);
  }
  while (size_t n = TrailingSpace(s)) s.remove_suffix(n);
  return s;
}

std::string TrimSpaceCopy(std::string_view s) { return std::string(TrimSpace(s)); }

std::string_view Trim(std::string_view s, std::string_view cutset) {
  size_t b = s.find_first_not_of(cutset);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(cutset);
  return s.substr(b, e - b + 1);
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ToLower(a) == ToLower(b);
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t i = s.find(sep, start);
    if (i == std::string_view::npos || sep.empty()) break;
    out.emplace_back(s.substr(start, i - start));
    start = i + sep.size();
  }
  out.emplace_back(s.substr(start));
  return out;
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (r.value != kRuneError && IsSpace(r.value)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(s.substr(0, r.size));
    }
    s.remove_prefix(r.size);
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> Lines(std::string_view s) {
  std::vector<std::string> out = Split(s, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace vntl::common
