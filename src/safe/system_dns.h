#ifndef VNTL_SAFE_SYSTEM_DNS_H_
#define VNTL_SAFE_SYSTEM_DNS_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vntl::safe {

// The public resolvers the system DNS settings may name, in canonical text:
// 1.1.1.1, 1.0.0.1, 8.8.8.8, 8.8.4.4, 9.9.9.9, 149.112.112.112. Built on
// first use and never changed; safe to read from any thread.
const std::vector<std::string>& PublicResolverAllowList();

// ValidatePrivhelperDNS decides whether an address may be written into the
// system DNS settings: the trimmed text must be IPv4 (dotted or
// IPv4-mapped) and loopback, private (10/8, 172.16/12, 192.168/16) or on
// the allow-list. Errors: "invalid DNS server" for anything that is not
// IPv4 text; "DNS server %s is not allowed" with the canonical address.
Result<void> ValidatePrivhelperDNS(std::string_view server);

// FilterSystemDNSIPs returns the trimmed, non-blank entries that pass
// ValidatePrivhelperDNS, in order, duplicates kept.
std::vector<std::string> FilterSystemDNSIPs(const std::vector<std::string>& servers);

// ValidateSystemDNSServers checks a list before it is set on a network
// service: "at least one DNS server required" for an empty list, otherwise
// the first entry's ValidatePrivhelperDNS error, unchanged.
Result<void> ValidateSystemDNSServers(const std::vector<std::string>& servers);

// ValidDNSIPv4 reports whether the trimmed text is an IPv4 address, dotted
// or IPv4-mapped IPv6.
bool ValidDNSIPv4(std::string_view text);

}  // namespace vntl::safe

#endif  // VNTL_SAFE_SYSTEM_DNS_H_
