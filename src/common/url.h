#ifndef VNTL_COMMON_URL_H_
#define VNTL_COMMON_URL_H_

#include <string>
#include <string_view>

#include "common/error.h"

namespace vntl::common {

// URL is a parsed URL in generic URI syntax:
// scheme:[//[user[:password]@]host[:port]]path[?query][#fragment].
struct URL {
  std::string scheme;  // lower-case; empty when the text has none
  // What follows "scheme:" when it does not begin with "/" ("mailto:x").
  std::string opaque;
  bool hasUser = false;  // user information was present (even empty)
  std::string username;   // unescaped
  bool hasPassword = false;
  std::string password;   // unescaped
  std::string host;       // "host" or "host:port", brackets kept, unescaped
  std::string path;       // unescaped
  std::string rawQuery;  // as written, without "?"
  std::string fragment;   // unescaped, without "#"

  // The host without port and without IPv6 brackets.
  std::string Hostname() const;
  // The port digits, or empty.
  std::string Port() const;
};

// ParseURL reads an absolute or relative URL the way the Go standard
// library's url.Parse does, so texts and verdicts match what peers expect.
// Errors read `parse "TEXT": WHY`, for example
// `parse "http://[::1": missing ']' in host`,
// `parse "http://a b": invalid character " " in host name`,
// `parse "http://h:x": invalid port ":x" after host`,
// `parse ":x": missing protocol scheme`,
// `parse "%zz": invalid URL escape "%zz"`.
Result<URL> ParseURL(std::string_view text);

}  // namespace vntl::common

#endif  // VNTL_COMMON_URL_H_
