#include "common/hostport.h"

namespace vntl::common {

namespace {

std::unexpected<Error> AddrError(std::string_view addr, std::string_view why) {
  return Fail("address " + std::string(addr) + ": " + std::string(why));
}

}  // namespace

Result<HostPort> SplitHostPort(std::string_view hostport) {
  std::string_view host;
  size_t j = 0, k = 0;  // where '[' and ']' may no longer appear
  size_t i = hostport.rfind(':');
  if (i == std::string_view::npos) return AddrError(hostport, "missing port in address");
  if (hostport[0] == '[') {
    size_t end = hostport.find(']');
    if (end == std::string_view::npos) return AddrError(hostport, "missing ']' in address");
    if (end + 1 == hostport.size()) return AddrError(hostport, "missing port in address");
    if (end + 1 != i) {
      // Either ']' is not followed by a colon, or the port has colons.
      if (hostport[end + 1] == ':') return AddrError(hostport, "too many colons in address");
      return AddrError(hostport, "missing port in address");
    }
    host = hostport.substr(1, end - 1);
    j = 1, k = end + 1;
  } else {
    host = hostport.substr(0, i);
    if (host.find(':') != std::string_view::npos) return AddrError(hostport, "too many colons in address");
  }
  if (hostport.find('[', j) != std::string_view::npos) return AddrError(hostport, "unexpected '[' in address");
  if (hostport.find(']', k) != std::string_view::npos) return AddrError(hostport, "unexpected ']' in address");
  return HostPort{std::string(host), std::string(hostport.substr(i + 1))};
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) {
    return "[" + std::string(host) + "]:" + std::string(port);
  }
  return std::string(host) + ":" + std::string(port);
}

}  // namespace vntl::common
