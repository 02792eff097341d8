#ifndef VNTL_SAFE_RESOLVERS_H_
#define VNTL_SAFE_RESOLVERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vntl::safe {

// ValidateResolverIP judges a resolver text: an address or a host name,
// optionally followed by ":port" (an IPv6 address then in brackets), the
// port decimal 1 to 65535. A text starting "tls://" or "https://" is judged
// as a host name and its port is not examined; a name is neither looked up
// nor its addresses checked. Errors: "empty resolver"; "invalid resolver
// port %q"; "resolver %s is not a public address" with the canonical
// address, for a rebinding address when allow_private is false; "invalid
// resolver %q" with the host part, for a bad name.
Result<void> ValidateResolverIP(std::string_view resolver, bool allow_private);

// FilterResolverIPs returns the trimmed entries that pass
// ValidateResolverIP, in input order; the others are dropped silently. The
// result may be empty.
std::vector<std::string> FilterResolverIPs(const std::vector<std::string>& resolvers, bool allow_private);

}  // namespace vntl::safe

#endif  // VNTL_SAFE_RESOLVERS_H_
