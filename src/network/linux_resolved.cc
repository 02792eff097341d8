/*
 * Drives systemd-resolved per network link through the ip and resolvectl tools. Links read from
 * "ip -j" JSON are the services, each named after its interface. A link's held servers come from
 * "resolvectl dns", and its DHCP servers from systemd-networkd's lease file, found by the link's
 * index. Its own servers are the held ones only when they differ from the lease's. Setting hands
 * the list to resolvectl unchanged; restoring reverts the link, then sets the lease's servers
 * again.
 */
#include "network/linux_resolved.h"

#include <nlohmann/json.hpp>

#include "common/file.h"
#include "common/strings.h"
#include "platform/ip_addr.h"
#include "platform/run_tool.h"

namespace vntl::network {

namespace {

using nlohmann::json;

// Output that does not parse as a JSON array becomes an empty array, so callers can loop over the
// result without checks.
json ipJSON(const platform::LinuxTools& tools, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {tools.ip};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out = platform::RunOutput(tools.runner, argv, kToolTimeout).out;
  json parsed = json::parse(out, nullptr, /*allow_exceptions=*/false);
  return parsed.is_array() ? parsed : json::array();
}

// The string at key, or "" when the key is missing or holds another JSON type.
std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

bool hasFlag(const json& link, std::string_view flag) {
  auto it = link.find("flags");
  if (it == link.end() || !it->is_array()) return false;
  for (const json& f : *it) {
    if (f.is_string() && f.get<std::string>() == flag) return true;
  }
  return false;
}

bool hasIPv4(const json& link) {
  auto it = link.find("addr_info");
  if (it == link.end() || !it->is_array()) return false;
  for (const json& a : *it) {
    if (text(a, "family") == "inet") return true;
  }
  return false;
}

// "resolvectl dns LINK" prints "Link 2 (eth0): 10.0.0.1 10.0.0.2"; a
// server may carry "#name" (its TLS name) or "%ifname" after it.
std::vector<std::string> parseLinkDNS(std::string_view out) {
  size_t colon = out.find("): ");
  if (colon == std::string_view::npos) return {};
  std::vector<std::string> servers;
  for (std::string& field : common::Fields(out.substr(colon + 3))) {
    field = field.substr(0, field.find_first_of("#%"));
    if (platform::IPAddr::Parse(field)) servers.push_back(std::move(field));
  }
  return servers;
}

}  // namespace

// Judged only by whether resolved's socket path exists; no tool is run.
bool resolvedRunning(const platform::LinuxTools& tools) { return common::Exists(tools.resolvedSocket); }

Result<std::vector<std::string>> LinuxResolved::ListAllServices() {
  platform::RunResult r = platform::RunOutput(tools_.runner, {tools_.ip, "-j", "link", "show"}, kToolTimeout);
  // Here a failed ip run is an error, wrapped with "list network services", where the other
  // readers fall back to empty.
  if (!r.ok()) return FailWrap("list network services", r.status.error());
  json links = json::parse(r.out, nullptr, /*allow_exceptions=*/false);
  std::vector<std::string> names;
  if (links.is_array()) {
    for (const json& link : links) {
      if (std::string name = text(link, "ifname"); !name.empty()) names.push_back(name);
    }
  }
  // An empty link list is a failure, not an empty success.
  if (names.empty()) return Fail("no network services found");
  return names;
}

std::vector<NetworkService> LinuxResolved::ListActiveServices() {
  std::vector<NetworkService> active;
  for (const json& link : ipJSON(tools_, {"-j", "-4", "addr", "show"})) {
    std::string name = text(link, "ifname");
    std::string state = text(link, "operstate");
    // Loopback links and links without an IPv4 address are skipped; operstate "UNKNOWN" is
    // accepted as well as "UP".
    if (name.empty() || hasFlag(link, "LOOPBACK") || !hasIPv4(link)) continue;
    if (state == "UP" || state == "UNKNOWN") active.push_back({name, name});
  }
  return active;
}

std::vector<std::string> LinuxResolved::HeldServers(std::string_view service) {
  platform::RunResult r =
      platform::RunOutput(tools_.runner, {tools_.resolvectl, "dns", std::string(service)}, kToolTimeout);
  return parseLinkDNS(r.out);
}

std::vector<std::string> LinuxResolved::SystemDNSServers(std::string_view service) {
  std::vector<std::string> servers = HeldServers(service);
  if (servers == DHCPServers(service)) return {};
  return servers;
}

// systemd-networkd's lease file of the link: "KEY=value" lines, the
// resolvers in "DNS=a b".
std::vector<std::string> LinuxResolved::DHCPServers(std::string_view iface) {
  json links = ipJSON(tools_, {"-j", "link", "show", "dev", std::string(iface)});
  // The lease file is named by the numeric ifindex, so a link that ip does not report, or one
  // without an integer ifindex, has no DHCP servers.
  if (links.empty() || !links[0].contains("ifindex") || !links[0]["ifindex"].is_number_integer()) return {};
  std::string path = tools_.networkdLeases + "/" + std::to_string(links[0]["ifindex"].get<int>());
  Result<std::string> lease = common::ReadFile(path);
  if (!lease) return {};
  for (const std::string& line : common::Split(*lease, "\n")) {
    // Only the first "DNS=" line counts; later ones are never read.
    if (!line.starts_with("DNS=")) continue;
    std::vector<std::string> servers;
    for (std::string& field : common::Fields(line.substr(4))) {
      if (platform::IPAddr::Parse(field)) servers.push_back(std::move(field));
    }
    return servers;
  }
  return {};
}

Result<void> LinuxResolved::SetSystemDNSServers(const std::string& service, const std::vector<std::string>& servers) {
  std::vector<std::string> argv = {tools_.resolvectl, "dns", service};
  // The servers are passed as given, with no fitting or reordering.
  argv.insert(argv.end(), servers.begin(), servers.end());
  return platform::RunSilent(tools_.runner, argv, kToolTimeout);
}

// Reverting drops every per-link setting, the DHCP servers systemd-networkd
// handed over included, and networkd only hands them over again when it
// next configures the link; so the lease's servers are given back at once.
Result<void> LinuxResolved::RestoreDHCPDNS(const std::string& service) {
  Result<void> reverted = platform::RunSilent(tools_.runner, {tools_.resolvectl, "revert", service}, kToolTimeout);
  if (!reverted) return reverted;
  std::vector<std::string> leased = DHCPServers(service);
  // When the lease names no servers, the revert alone stands and nothing more is run.
  if (leased.empty()) return {};
  std::vector<std::string> argv = {tools_.resolvectl, "dns", service};
  argv.insert(argv.end(), leased.begin(), leased.end());
  return platform::RunSilent(tools_.runner, argv, kToolTimeout);
}

}  // namespace vntl::network
