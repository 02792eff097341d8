#include "safe/resolvers.h"

#include "common/hostport.h"
#include "common/quote.h"
#include "common/strings.h"
#include "platform/ip_addr.h"
#include "safe/names.h"
#include "safe/rebind.h"

namespace vntl::safe {

Result<void> ValidateResolverIP(std::string_view resolver, bool allow_private) {
  std::string_view s = common::TrimSpace(resolver);
  if (s.empty()) return Fail("empty resolver");
  // The port, when there is one, plays no part.
  Result<common::HostPort> split = common::SplitHostPort(s);
  std::string_view host = split ? std::string_view(split->host) : s;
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
