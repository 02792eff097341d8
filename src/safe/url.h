#ifndef VNTL_SAFE_URL_H_
#define VNTL_SAFE_URL_H_

#include <string_view>

#include "common/error.h"
#include "platform/host_lookup.h"

namespace vntl::safe {

// ValidateHTTPURL decides whether the agent may fetch or open a URL. The
// trimmed text must parse, have the scheme http or https (any case) and a
// host that is neither "localhost" nor below it. A literal address must not
// be a rebinding address (IsRebindIP); a name is looked up through `lookup`
// and every address it returns must be public. Port, path and query are not
// examined. The verdict holds for the moment of the check: a later fetch
// resolves the name again. Blocks while the lookup runs; safe from any
// thread as long as `lookup` is.
//
// Errors: "empty url"; "invalid url" (text starting with "-");
// "parse url: %w"; "unsupported url scheme %q" (lower case, "" when the
// text has none); "url host is required"; "url host is not allowed";
// "resolve url host: %w"; "url host did not resolve".
Result<void> ValidateHTTPURL(std::string_view url,
                             const platform::HostLookup& lookup = platform::SystemHostLookup());

// ValidateHTTPURLStatic makes every check of ValidateHTTPURL that needs no
// lookup: a host name is accepted without being resolved. A literal address
// carrying an IPv6 zone ("fe80::1%en0") is judged by its address here,
// since no lookup follows to catch it. Same errors, without the two lookup
// ones. Pure and safe from any thread.
Result<void> ValidateHTTPURLStatic(std::string_view url);

}  // namespace vntl::safe

#endif  // VNTL_SAFE_URL_H_
