#include "safe/resolvers.h"

#include "common/hostport.h"
#include "common/quote.h"
#include "common/strings.h"
#include "platform/ip_addr.h"
#include "safe/names.h"
#include "safe/rebind.h"

namespace vntl::safe {
namespace {

// A port is 1 to 5 ASCII digits worth 1 to 65535: no sign, no space, no
// other script's digits, since the text is written into the DNS server's
// configuration as it stands.
bool ValidPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  int value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

Result<void> ValidateResolverIP(std::string_view resolver, bool allow_private) {
  std::string_view s = common::TrimSpace(resolver);
  if (s.empty()) return Fail("empty resolver");
  Result<common::HostPort> split = common::SplitHostPort(s);
  std::string_view host = split ? std::string_view(split->host) : s;
  // A forwarder URL is used whole; in "host:port" the port must be a port.
  const bool url = s.starts_with("tls://") || s.starts_with("https://");
  if (split && !url && !ValidPort(split->port)) {
    return Failf("invalid resolver port {}", common::Quote(split->port));
  }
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
