#ifndef VNTL_DRAVIKFILE_LOCAL_NAMES_H_
#define VNTL_DRAVIKFILE_LOCAL_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

// The names the local DNS server answers itself and never forwards: one
// list, handed to the server's templates as data (.LocalZones) and asked by
// the cache manager before it learns, stores or renews a name, so that a
// name meant for this machine never reaches a public upstream.
namespace vntl::dravikfile {

// LocalZones are the zones, fully qualified and in lower case: localhost,
// the special-use names (.local, .invalid, .test, .onion, home.arpa), and
// the reverse zones of loopback, private (RFC 1918), shared (RFC 6598),
// link-local, documentation and other locally served ranges (RFC 6303,
// RFC 7793), IPv4 and IPv6. Built once; safe to read from any thread.
const std::vector<std::string>& LocalZones();

// IsLocalName reports whether name (any letter case, with or without its
// final dot) is one of LocalZones or lies below one.
bool IsLocalName(std::string_view name);

}  // namespace vntl::dravikfile

#endif  // VNTL_DRAVIKFILE_LOCAL_NAMES_H_
