#ifndef VNTL_COMMON_HOSTPORT_H_
#define VNTL_COMMON_HOSTPORT_H_

#include <string>
#include <string_view>

#include "common/error.h"

namespace vntl::common {

struct HostPort {
  std::string host;
  std::string port;
};

// SplitHostPort splits "host:port", "[v6]:port" or "[v6%zone]:port" into
// host and port, the way network addresses are written. A text without a
// port, with a bare IPv6 address or with stray brackets fails with
// "address TEXT: missing port in address" (or "too many colons in address",
// "missing ']' in address", "unexpected '[' in address", "unexpected ']' in
// address"). The port is not checked.
Result<HostPort> SplitHostPort(std::string_view hostport);

// JoinHostPort is the inverse: a host holding a colon is put in brackets.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace vntl::common

#endif  // VNTL_COMMON_HOSTPORT_H_
