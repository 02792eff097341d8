#include "safe/resolvers.h"

#include <optional>

#include "common/quote.h"
#include "common/strings.h"
#include "platform/ip_addr.h"
#include "safe/names.h"
#include "safe/rebind.h"

namespace vntl::safe {

namespace {

// The host of "host:port" or "[host]:port", split at the last colon; nullopt
// when the text has no port to split off (no colon, or another colon
// outside brackets) or its brackets are malformed.
std::optional<std::string_view> HostOfHostPort(std::string_view s) {
  size_t colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host;
  size_t open_from = 0, close_from = 0;  // where a stray bracket would start
  if (s.starts_with('[')) {
    size_t end = s.find(']');
    if (end == std::string_view::npos || end + 1 != colon) return std::nullopt;
    host = s.substr(1, end - 1);
    open_from = 1;
    close_from = end + 1;
  } else {
    host = s.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (s.substr(open_from).find('[') != std::string_view::npos) return std::nullopt;
  if (s.substr(close_from).find(']') != std::string_view::npos) return std::nullopt;
  return host;
}

}  // namespace

Result<void> ValidateResolverIP(std::string_view resolver, bool allow_private) {
  std::string_view s = common::TrimSpace(resolver);
  if (s.empty()) return Fail("empty resolver");
  std::string_view host = HostOfHostPort(s).value_or(s);
  if (auto ip = platform::IPAddr::Parse(host)) {
    if (!allow_private && IsRebindIP(*ip)) return Failf("resolver {} is not a public address", ip->String());
    return {};
  }
  if (!IsDomainName(host)) return Failf("invalid resolver {}", common::Quote(host));
  return {};
}

std::vector<std::string> FilterResolverIPs(const std::vector<std::string>& resolvers, bool allow_private) {
  std::vector<std::string> kept;
  for (const std::string& r : resolvers) {
    if (ValidateResolverIP(r, allow_private)) kept.emplace_back(common::TrimSpace(r));
  }
  return kept;
}

}  // namespace vntl::safe
