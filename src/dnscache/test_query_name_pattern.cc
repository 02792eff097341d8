#include "dnscache/test_query_name_pattern.h"

#include <re2/re2.h>

namespace vntl::dnscache {

namespace {

// The pattern only looks at ASCII quotes and white space, so matching
// bytes rather than UTF-8 runes finds the same fields and accepts any
// bytes between them.
const RE2& queryLinePattern() {
  static const RE2 kPattern(R"re("[^"]*"\s+"[^"]*"\s+"([^"]+)")re", RE2::Latin1);
  return kPattern;
}

}  // namespace

std::optional<std::string_view> queryNameFieldByPattern(std::string_view line) {
  re2::StringPiece name;
  if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), queryLinePattern(), &name)) return std::nullopt;
  return std::string_view(name.data(), name.size());
}

}  // namespace vntl::dnscache
