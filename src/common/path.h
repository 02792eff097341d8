#ifndef VNTL_COMMON_PATH_H_
#define VNTL_COMMON_PATH_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vntl::common {

// Clean returns the lexical normal form of a slash-separated path: runs of
// slashes become one, "." elements go, "x/.." pairs go, ".." right after the
// root goes, no trailing slash except for "/", and "" becomes ".".
std::string Clean(std::string_view path);

// Join joins the non-empty elements with "/" and cleans the result; all
// empty elements give "".
std::string Join(std::initializer_list<std::string_view> elems);

// Dir is everything but the last element, cleaned ("." when none).
std::string Dir(std::string_view path);
// Base is the last element after trailing slashes are removed; "" gives ".",
// only slashes give "/".
std::string Base(std::string_view path);
bool IsAbs(std::string_view path);

// Rel returns a relative path that is lexically equivalent to target when
// joined to base. Fails when one is absolute and the other relative, or when
// base climbs with ".." elements that target does not share.
Result<std::string> Rel(std::string_view base, std::string_view target);

// EvalSymlinks follows every symbolic link in path and returns the cleaned
// result; a relative path stays relative. Fails with the lstat or readlink
// error when a component cannot be read (a missing one included).
Result<std::string> EvalSymlinks(std::string_view path);

// EvalSymlinksPartial is EvalSymlinks for paths that may not exist yet:
// links are followed as far as the entries exist (dangling links included,
// to where they point); from the first missing component on, the rest is
// appended as written and the result cleaned. So it tells where a file
// created at path would really land. Fails only on other errors (a
// component that cannot be read, a link loop).
Result<std::string> EvalSymlinksPartial(std::string_view path);

// Abs makes path absolute against the current working directory and cleans it.
Result<std::string> Abs(std::string_view path);

// UnderRoot reports whether path equals root or lies below it, compared
// byte for byte ("root" followed by "/").
bool UnderRoot(std::string_view path, std::string_view root);

}  // namespace vntl::common

#endif  // VNTL_COMMON_PATH_H_
