#ifndef VNTL_PLATFORM_HOST_LOOKUP_H_
#define VNTL_PLATFORM_HOST_LOOKUP_H_

#include <functional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/ip_addr.h"

namespace vntl::platform {

// Looks a host name up and returns all its IPv4 and IPv6 addresses. Code
// that resolves names takes one of these, so tests need no network.
using HostLookup = std::function<Result<std::vector<IPAddr>>(std::string_view host)>;

// LookupHost asks the system resolver (getaddrinfo) for every IPv4 and IPv6
// address of host, duplicates removed, in the order returned; an IP literal
// returns itself. Blocks while the resolver answers; safe from any thread.
// Errors read "lookup HOST: no such host" when the name does not exist,
// otherwise "lookup HOST: " and the resolver's own text.
Result<std::vector<IPAddr>> LookupHost(std::string_view host);

// The real lookup: LookupHost.
HostLookup SystemHostLookup();

// The error LookupHost returns for getaddrinfo's result code `code`
// (errno `sys_errno` for EAI_SYSTEM).
Error LookupError(std::string_view host, int code, int sys_errno);

}  // namespace vntl::platform

#endif  // VNTL_PLATFORM_HOST_LOOKUP_H_
