#include "safe/url.h"

#include <optional>
#include <string>

#include "common/quote.h"
#include "common/strings.h"
#include "common/url.h"
#include "platform/ip_addr.h"
#include "safe/rebind.h"

namespace vntl::safe {

namespace {

// The checks that need no lookup. Returns the host name still to be
// resolved, or nullopt when the verdict is already a pass.
Result<std::optional<std::string>> CheckWithoutLookup(std::string_view input, bool zone_literals) {
  std::string_view text = common::TrimSpace(input);
  if (text.empty()) return Fail("empty url");
  if (text.starts_with('-')) return Fail("invalid url");
  auto url = common::ParseURL(text);
  if (!url) return FailWrap("parse url", url.error());
  if (url->scheme != "http" && url->scheme != "https") {
    return Failf("unsupported url scheme {}", common::Quote(url->scheme));
  }
  std::string host = common::ToLower(common::TrimSpace(url->Hostname()));
  if (url->host.empty() || host.empty()) return Fail("url host is required");
  if (host == "localhost" || host.ends_with(".localhost")) return Fail("url host is not allowed");
  std::string_view literal = host;
  if (zone_literals) literal = literal.substr(0, literal.find('%'));
  if (auto ip = platform::IPAddr::Parse(literal)) {
    if (IsRebindIP(*ip)) return Fail("url host is not allowed");
    return std::nullopt;
  }
  return host;
}

}  // namespace

Result<void> ValidateHTTPURL(std::string_view url, const platform::HostLookup& lookup) {
  auto host = CheckWithoutLookup(url, /*zone_literals=*/false);
  if (!host) return std::unexpected(host.error());
  if (!*host) return {};
  auto addrs = lookup(**host);
  if (!addrs) return FailWrap("resolve url host", addrs.error());
  if (addrs->empty()) return Fail("url host did not resolve");
  for (const platform::IPAddr& ip : *addrs) {
    if (IsRebindIP(ip)) return Fail("url host is not allowed");
  }
  return {};
}

Result<void> ValidateHTTPURLStatic(std::string_view url) {
  auto host = CheckWithoutLookup(url, /*zone_literals=*/true);
  if (!host) return std::unexpected(host.error());
  return {};
}

}  // namespace vntl::safe
