#include "dravikfile/forwarders.h"

#include <algorithm>

#include "common/strings.h"

namespace vntl::dravikfile {

const std::map<std::string, std::string>& ResolverServerNames() {
  // The providers' published DNS-over-TLS host names.
  static const std::map<std::string, std::string> kNames = {
      {"1.1.1.1", "cloudflare-dns.com"}, {"1.0.0.1", "cloudflare-dns.com"},
      {"8.8.8.8", "dns.google"},         {"8.8.4.4", "dns.google"},
      {"9.9.9.9", "dns.quad9.net"},      {"149.112.112.112", "dns.quad9.net"},
  };
  return kNames;
}

Result<common::HostPort> splitHostPort(std::string_view entry) {
  if (entry.empty()) return Fail("empty host");
  // A leading "[" or exactly one ':' means a port may be present; "2001:db8::1" has several
  // colons, so it is taken whole as the host with port 53.
  if (entry.starts_with("[") || std::count(entry.begin(), entry.end(), ':') == 1) {
    return common::SplitHostPort(entry);
  }
  // No colon, or a bare IPv6 address: the whole entry is the host.
  return common::HostPort{std::string(entry), "53"};
}

std::string dotHostPort(std::string_view host, std::string_view port) {
  if (port.empty() || port == "53") port = "853";
  return common::JoinHostPort(host, port);
}

Result<std::vector<std::string>> FormatForwardUpstreams(const std::vector<std::string>& entries,
                                                        bool plain) {
  std::vector<std::string> out;
  for (const auto& raw : entries) {
    std::string_view entry = common::TrimSpace(raw);
    if (entry.empty()) continue;
    if (entry.starts_with("tls://") || entry.starts_with("https://")) {
      out.emplace_back(entry);
      continue;
    }
    auto hp = splitHostPort(entry);
    if (!hp) return Fail(hp.error());
    if (plain) {
      out.push_back(common::JoinHostPort(hp->host, hp->port));
      continue;
    }
    const auto& names = ResolverServerNames();
    auto it = names.find(hp->host);
    // Every table key is an IPv4 address, so an IPv6 host always fails here in TLS mode.
    if (it == names.end()) return Fail("unknown DoT resolver " + hp->host + ": SNI mapping required");
    out.push_back("tls://" + dotHostPort(hp->host, hp->port) + "%" + it->second);
  }
  return out;
}

}  // namespace vntl::dravikfile
