#ifndef VNTL_SAFE_RESOLVE_H_
#define VNTL_SAFE_RESOLVE_H_

// Shared by the path and executable checks.

#include <string>
#include <string_view>

#include "common/path.h"

namespace vntl::safe::internal {

// Where path really lands: links followed as far as entries exist, so a
// future file below a link that leads elsewhere is judged where it would
// be created; the cleaned path when even that fails (an unreadable
// component, a link loop).
inline std::string ResolveOrClean(std::string_view path) {
  std::string cleaned = common::Clean(path);
  auto resolved = common::EvalSymlinksPartial(cleaned);
  return resolved ? *resolved : cleaned;
}

}  // namespace vntl::safe::internal

#endif  // VNTL_SAFE_RESOLVE_H_
