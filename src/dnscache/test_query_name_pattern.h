#ifndef VNTL_DNSCACHE_QUERY_NAME_PATTERN_H_
#define VNTL_DNSCACHE_QUERY_NAME_PATTERN_H_

// The reference for queryNameField (query_log.h), for its tests, its
// fuzzer and the benchmark that compares them: the expression the scanner
// stands in for, run by RE2. Built into the test-only library
// vntl_dnscache_testing, so the product links no regular-expression engine.

#include <optional>
#include <string_view>

namespace vntl::dnscache {

// queryNameFieldByPattern returns what "[^"]*"\s+"[^"]*"\s+"([^"]+)"
// captures in line, matched as bytes, or none; the view points into line.
// Any thread may call it.
std::optional<std::string_view> queryNameFieldByPattern(std::string_view line);

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_QUERY_NAME_PATTERN_H_
