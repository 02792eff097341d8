/*
 * Finds the interface of the kernel's default route by parsing the text tables of /proc/net/route
 * and /proc/net/ipv6_route, read through the paths in LinuxTools. defaultRouteInterface reads both
 * files, treating an unreadable one as empty, and hands the texts to defaultRouteInterfaceIn. That
 * function tries the IPv4 table and falls back to IPv6 only when IPv4 yields no interface.
 */
#include "network/linux_route.h"

#include <charconv>
#include <vector>

#include "common/file.h"
#include "common/strings.h"

namespace vntl::network {

namespace {

constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT

bool usable(std::string_view hexFlags, std::string_view iface) {
  unsigned flags = 0;
  // Flags are hex without "0x"; an empty, partly numeric or overflowing field fails the parse, and
  // the route is then not usable. E.g. "0003" is up and usable, while "0201" is up but a reject
  // route.
  auto [end, ec] = std::from_chars(hexFlags.data(), hexFlags.data() + hexFlags.size(), flags, 16);
  if (ec != std::errc() || end != hexFlags.data() + hexFlags.size()) return false;
  return (flags & kRouteUp) != 0 && (flags & kRouteReject) == 0 && iface != "lo";
}

// An empty field is not all zero, so a truncated field never passes as a default destination or
// mask.
bool allZero(std::string_view hex) { return !hex.empty() && hex.find_first_not_of('0') == std::string_view::npos; }

// Iface Destination Gateway Flags RefCnt Use Metric Mask ..., under a
// header line.
std::string ipv4Default(std::string_view table) {
  std::vector<std::string> lines = common::Split(table, "\n");
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f = common::Fields(lines[i]);
    if (f.size() < 8) continue;
    // A default has destination and mask all zero; a mask of "00000080" (a /1) is not a default.
    if (allZero(f[1]) && allZero(f[7]) && usable(f[3], f[0])) return f[0];
  }
  return "";
}

// Destination, its prefix length, source, its length, next hop, metric,
// reference count, use, flags, interface; no header.
std::string ipv6Default(std::string_view table) {
  for (const std::string& line : common::Split(table, "\n")) {
    std::vector<std::string> f = common::Fields(line);
    if (f.size() < 10) continue;
    if (allZero(f[0]) && allZero(f[1]) && usable(f[8], f[9])) return f[9];
  }
  return "";
}

std::string readOrEmpty(const std::string& path) {
  Result<std::string> text = common::ReadFile(path);
  return text ? *text : "";
}

}  // namespace

std::string defaultRouteInterfaceIn(std::string_view ipv4Table, std::string_view ipv6Table) {
  std::string iface = ipv4Default(ipv4Table);
  return iface.empty() ? ipv6Default(ipv6Table) : iface;
}

std::string defaultRouteInterface(const platform::LinuxTools& tools) {
  return defaultRouteInterfaceIn(readOrEmpty(tools.procRoute), readOrEmpty(tools.procIPv6Route));
}

}  // namespace vntl::network
