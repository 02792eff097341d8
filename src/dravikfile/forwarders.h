#ifndef VNTL_DRAVIKFILE_FORWARDERS_H_
#define VNTL_DRAVIKFILE_FORWARDERS_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/hostport.h"

namespace vntl::dravikfile {

// The DNS-over-TLS server name each well-known public resolver's
// certificate carries, by the resolver's IPv4 address. Filled once, then
// only read; any thread may use it.
const std::map<std::string, std::string>& ResolverServerNames();

// FormatForwardUpstreams turns forwarder entries into the server's
// forwarder lines, in input order, duplicates kept, blank entries skipped.
// With plain, "host:port" (port 53 by default, an IPv6 host in brackets);
// otherwise "tls://host:port%name" with the port 853 for none or 53 and the
// resolver's server name. Entries already starting "tls://" or "https://"
// pass through. Fails with the first error: a bad host-and-port form (the
// split error, unchanged) or "unknown DoT resolver %s: SNI mapping required".
Result<std::vector<std::string>> FormatForwardUpstreams(const std::vector<std::string>& entries,
                                                        bool plain);

// splitHostPort splits one trimmed entry: one starting "[" or holding
// exactly one ':' by the host-and-port rules (a missing port is an error),
// anything else whole as the host with port "53". An empty entry fails with
// "empty host".
Result<common::HostPort> splitHostPort(std::string_view entry);

// dotHostPort is the DNS-over-TLS address "host:port": port 853 when port
// is empty or "53", a host holding ':' in brackets.
std::string dotHostPort(std::string_view host, std::string_view port);

}  // namespace vntl::dravikfile

#endif  // VNTL_DRAVIKFILE_FORWARDERS_H_
