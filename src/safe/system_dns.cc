#include "safe/system_dns.h"

#include <algorithm>
#include <optional>

#include "common/strings.h"
#include "platform/ip_addr.h"

namespace vntl::safe {

namespace {

std::optional<platform::IPAddr> ParseIPv4(std::string_view text) {
  auto ip = platform::IPAddr::Parse(common::TrimSpace(text));
  if (!ip || !ip->Is4()) return std::nullopt;
  return ip;
}

}  // namespace

const std::vector<std::string>& PublicResolverAllowList() {
  static const std::vector<std::string> list = {
      "1.1.1.1", "1.0.0.1",          // Cloudflare
      "8.8.8.8", "8.8.4.4",          // Google
      "9.9.9.9", "149.112.112.112",  // Quad9
  };
  return list;
}

Result<void> ValidatePrivhelperDNS(std::string_view server) {
  auto ip = ParseIPv4(server);
  if (!ip) return Fail("invalid DNS server");
  if (ip->IsLoopback() || ip->IsPrivate()) return {};
  std::string text = ip->String();
  const auto& allowed = PublicResolverAllowList();
  if (std::find(allowed.begin(), allowed.end(), text) != allowed.end()) return {};
  return Failf("DNS server {} is not allowed", text);
}

std::vector<std::string> FilterSystemDNSIPs(const std::vector<std::string>& servers) {
  std::vector<std::string> kept;
  for (const std::string& s : servers) {
    std::string_view trimmed = common::TrimSpace(s);
    if (!trimmed.empty() && ValidatePrivhelperDNS(trimmed)) kept.emplace_back(trimmed);
  }
  return kept;
}

Result<void> ValidateSystemDNSServers(const std::vector<std::string>& servers) {
  if (servers.empty()) return Fail("at least one DNS server required");
  for (const std::string& s : servers) {
    if (auto r = ValidatePrivhelperDNS(s); !r) return r;
  }
  return {};
}

bool ValidDNSIPv4(std::string_view text) { return ParseIPv4(text).has_value(); }

}  // namespace vntl::safe
