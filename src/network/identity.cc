/*
 * Reads the facts that tell one network from another. On macOS it runs route, the Wi-Fi network
 * tool and the DHCP lookup; on Linux it parses the kernel route tables and asks the given DHCP
 * reader. Both stop right after the route step when no route interface is found, so Known() is
 * false and the Wi-Fi and DHCP fields stay empty.
 */
#include "network/identity.h"

#include <charconv>

#include <fmt/format.h>

#include "common/file.h"
#include "common/strings.h"
#include "network/darwin_system_dns.h"
#include "network/linux_route.h"
#include "obf/obf.h"
#include "platform/run_tool.h"

namespace vntl::network {

namespace {

// The value after "NAME:" on a line of "route -n get default".
std::string routeField(std::string_view out, std::string_view name) {
  for (const std::string& line : common::Lines(out)) {
    std::string_view t = common::TrimSpace(line);
    // The character after the name must be ':', so a longer key that only starts with the name
    // does not match. For example, "  interface: en0" gives "en0".
    if (t.starts_with(name) && t.size() > name.size() && t[name.size()] == ':') {
      return std::string(common::TrimSpace(t.substr(name.size() + 1)));
    }
  }
  return "";
}

}  // namespace

NetworkIdentity darwinNetworkIdentity(const platform::DarwinTools& tools) {
  NetworkIdentity id;
  const std::string route =
      platform::RunCombinedOutput(tools.runner, {tools.route, "-n", "get", "default"}, kToolTimeout).out;
  // route prints this when there is no default route, and the identity is then returned with every
  // field empty.
  if (route.find("not in table") != std::string::npos) return id;
  id.routeInterface = routeField(route, "interface");
  id.gateway = routeField(route, "gateway");
  if (!id.Known()) return id;
  std::string wifi = wifiInterface(tools);
  // Fallback used when no Wi-Fi interface is found, so the Wi-Fi network lookup still names an
  // interface.
  if (wifi.empty()) wifi = "en0";
  platform::RunResult network = platform::RunCombinedOutput(
      tools.runner, {tools.networkConfig, obf::D(obf::kGetAirportNetworkOption), wifi}, kToolTimeout);
  // The tool's whole trimmed output is kept without parsing, and identities compare it as plain
  // text.
  id.wifiNetwork = std::string(common::TrimSpace(network.out));
  id.dhcpServers = darwinDHCP(tools).DHCPServers(id.routeInterface);
  return id;
}

std::string defaultGatewayIn(std::string_view ipv4Table, std::string_view iface) {
  std::vector<std::string> lines = common::Split(ipv4Table, "\n");
  // Starts at 1 to skip the column header line.
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f = common::Fields(lines[i]);
    if (f.size() < 8 || f[0] != iface || f[1] != "00000000") continue;
    // The gateway is the address's four bytes in host (little-endian) order.
    uint32_t gw = 0;
    auto [end, ec] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), gw, 16);
    // A gateway field that is not entirely hex is skipped, and a later matching row may still
    // supply the gateway.
    if (ec != std::errc() || end != f[2].data() + f[2].size()) continue;
    // The hex value holds the first octet in its low byte. "0101A8C0" is 0x0101A8C0, which gives
    // the bytes 0xC0, 0xA8, 0x01 and 0x01, that is 192.168.1.1.
    return fmt::format("{}.{}.{}.{}", gw & 0xff, (gw >> 8) & 0xff, (gw >> 16) & 0xff, gw >> 24);
  }
  return "";
}

NetworkIdentity linuxNetworkIdentity(const platform::LinuxTools& tools, DHCP& dhcp) {
  NetworkIdentity id;
  // Each table read once: the interface and the gateway come from the same.
  const std::string ipv4 = common::ReadFile(tools.procRoute).value_or("");
  id.routeInterface = defaultRouteInterfaceIn(ipv4, common::ReadFile(tools.procIPv6Route).value_or(""));
  if (!id.Known()) return id;
  // Empty when the default route through this interface is IPv6-only, because only the IPv4 table
  // is searched for a gateway.
  id.gateway = defaultGatewayIn(ipv4, id.routeInterface);
  id.dhcpServers = dhcp.DHCPServers(id.routeInterface);
  return id;
}

}  // namespace vntl::network
