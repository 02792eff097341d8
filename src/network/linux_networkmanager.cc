/*
 * Drives NetworkManager through nmcli to implement the LinuxBackend interface. Each query runs
 * nmcli with --terse and a field list, splits the output with terseRows and splitTerse, and picks
 * addresses out with addressesIn. A failed run in a read method yields an empty result rather than
 * an error. Writes go through modify, which edits the connection profile and then reapplies it to
 * the device when the connection is active. FitServers decides the final server list and puts IPv4
 * servers before IPv6 ones.
 */
#include "network/linux_networkmanager.h"

#include "common/strings.h"
#include "platform/ip_addr.h"
#include "platform/run_tool.h"

namespace vntl::network {

namespace {

// Every field of `text` that is an IP address, with ',' and white space
// both taken as separators (nmcli joins list values with ',').
std::vector<std::string> addressesIn(std::string_view text) {
  std::string spaced(text);
  for (char& c : spaced) {
    if (c == ',') c = ' ';
  }
  std::vector<std::string> out;
  for (std::string& field : common::Fields(spaced)) {
    if (platform::IPAddr::Parse(field)) out.push_back(std::move(field));
  }
  return out;
}

bool isIPv4(std::string_view server) {
  std::optional<platform::IPAddr> ip = platform::IPAddr::Parse(server);
  return ip && ip->Is4();
}

std::vector<std::vector<std::string>> terseRows(std::string_view out) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : common::Split(out, "\n")) {
    // Empty lines are skipped, so every row has at least one field and row[0] always exists.
    if (!line.empty()) rows.push_back(splitTerse(line));
  }
  return rows;
}

}  // namespace

std::vector<std::string> splitTerse(std::string_view line) {
  // Starts with one empty field, so a line ending in ':' yields a trailing empty field.
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    // nmcli's terse mode escapes ':' and '\' with a backslash, so "fe80\:\:1:eth0" splits into
    // "fe80::1" and "eth0". A backslash at the very end of the line is kept as a literal.
    if (line[i] == '\\' && i + 1 < line.size()) {
      fields.back() += line[++i];
    } else if (line[i] == ':') {
      fields.emplace_back();
    } else {
      fields.back() += line[i];
    }
  }
  return fields;
}

bool networkManagerRunning(const platform::LinuxTools& tools) {
  platform::RunResult r =
      platform::RunOutput(tools.runner, {tools.nmcli, "--terse", "--fields", "RUNNING", "general"}, kToolTimeout);
  // Any other output counts as not running, including no output from a failed run.
  return common::TrimSpace(r.out) == "running";
}

Result<std::vector<std::string>> LinuxNetworkManager::ListAllServices() {
  platform::RunResult r = platform::RunOutput(
      tools_.runner, {tools_.nmcli, "--terse", "--fields", "NAME", "connection", "show"}, kToolTimeout);
  if (!r.ok()) return FailWrap("list network services", r.status.error());
  std::vector<std::string> names;
  for (const auto& row : terseRows(r.out)) {
    if (!row[0].empty()) names.push_back(row[0]);
  }
  // A successful run that lists no names is still a failure, as the interface requires.
  if (names.empty()) return Fail("no network services found");
  return names;
}

std::vector<NetworkService> LinuxNetworkManager::ListActiveServices() {
  platform::RunResult r = platform::RunOutput(
      tools_.runner, {tools_.nmcli, "--terse", "--fields", "NAME,DEVICE,TYPE,STATE", "connection", "show", "--active"},
      kToolTimeout);
  std::vector<NetworkService> active;
  for (const auto& row : terseRows(r.out)) {
    // Rows are skipped when they have the wrong field count, no device, a loopback type or a state
    // other than activated. A failed run gives no rows and so an empty list.
    if (row.size() != 4 || row[1].empty() || row[2] == "loopback" || row[3] != "activated") continue;
    active.push_back({row[0], row[1]});
  }
  return active;
}

std::vector<std::string> LinuxNetworkManager::SystemDNSServers(std::string_view service) {
  platform::RunResult r = platform::RunOutput(
      tools_.runner,
      {tools_.nmcli, "--terse", "--fields", "ipv4.dns,ipv6.dns", "connection", "show", "id", std::string(service)},
      kToolTimeout);
  std::vector<std::string> v4, v6;
  for (const auto& row : terseRows(r.out)) {
    if (row.size() != 2) continue;
    if (row[0] == "ipv4.dns") v4 = addressesIn(row[1]);
    if (row[0] == "ipv6.dns") v6 = addressesIn(row[1]);
  }
  // IPv4 servers come before IPv6 ones, the same order FitServers produces, so a list read back
  // here lines up with a fitted one.
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

std::vector<std::string> LinuxNetworkManager::DHCPServers(std::string_view iface) {
  platform::RunResult r = platform::RunOutput(
      tools_.runner, {tools_.nmcli, "--terse", "--fields", "DHCP4,DHCP6", "device", "show", std::string(iface)},
      kToolTimeout);
  std::vector<std::string> v4, v6;
  for (const auto& row : terseRows(r.out)) {
    if (row.size() != 2) continue;
    std::string_view option = common::TrimSpace(row[1]);
    if (row[0].starts_with("DHCP4.OPTION") && option.starts_with("domain_name_servers =")) {
      v4 = addressesIn(option.substr(21));
    } else if (row[0].starts_with("DHCP6.OPTION") && option.starts_with("dhcp6_name_servers =")) {
      v6 = addressesIn(option.substr(20));
    }
  }
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

std::vector<std::string> LinuxNetworkManager::NetworkServers(std::string_view service) {
  for (const NetworkService& active : ListActiveServices()) {
    // Only an active service has a device to read; an inactive one gets the empty list.
    if (active.Name == service) return DHCPServers(active.Device);
  }
  return {};
}

std::vector<std::string> LinuxNetworkManager::FitServers(const std::vector<std::string>& servers,
                                                         const std::vector<std::string>& network) const {
  std::vector<std::string> v4, v6;
  // fitNameservers decides which servers remain. The split by family then keeps each family's
  // servers in their relative order.
  for (const std::string& s : fitNameservers(servers, network)) (isIPv4(s) ? v4 : v6).push_back(s);
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

Result<void> LinuxNetworkManager::SetSystemDNSServers(const std::string& service,
                                                      const std::vector<std::string>& servers) {
  std::vector<std::string> v4, v6;
  for (const std::string& s : FitServers(servers, NetworkServers(service))) (isIPv4(s) ? v4 : v6).push_back(s);
  return modify(service, {"ipv4.dns", common::Join(v4, ","), "ipv4.ignore-auto-dns", "yes", "ipv6.dns",
                          common::Join(v6, ","), "ipv6.ignore-auto-dns", "yes"});
}

Result<void> LinuxNetworkManager::RestoreDHCPDNS(const std::string& service) {
  // Empty lists plus ignore-auto-dns no leave only the servers the network hands out.
  return modify(service,
                {"ipv4.dns", "", "ipv4.ignore-auto-dns", "no", "ipv6.dns", "", "ipv6.ignore-auto-dns", "no"});
}

// The profile changes at once; a running connection only takes it up when
// it is re-applied to its device, which keeps the link up meanwhile.
Result<void> LinuxNetworkManager::modify(const std::string& service, const std::vector<std::string>& settings) {
  std::vector<std::string> argv = {tools_.nmcli, "connection", "modify", "id", service};
  argv.insert(argv.end(), settings.begin(), settings.end());
  // A failed modify returns before any reapply, leaving the device untouched.
  if (auto changed = platform::RunSilent(tools_.runner, argv, kToolTimeout); !changed) return changed;
  for (const NetworkService& active : ListActiveServices()) {
    if (active.Name != service) continue;
    // Only the first active connection with this name is reapplied. A service that is not active
    // returns success with only its profile changed.
    return platform::RunSilent(tools_.runner, {tools_.nmcli, "device", "reapply", active.Device}, kToolTimeout);
  }
  return {};
}

LinuxNetworkManager::WiFiDevice LinuxNetworkManager::FirstWiFiDevice() {
  platform::RunResult r = platform::RunOutput(
      tools_.runner, {tools_.nmcli, "--terse", "--fields", "DEVICE,TYPE,STATE", "device", "status"}, kToolTimeout);
  for (const auto& row : terseRows(r.out)) {
    // The first wifi-type device wins. When there is none, the name is empty, which the monitor
    // treats as no Wi-Fi device.
    if (row.size() == 3 && row[1] == "wifi") return {row[0], row[2]};
  }
  return {};
}

bool LinuxNetworkManager::WiFiRadioOn() {
  platform::RunResult r =
      platform::RunOutput(tools_.runner, {tools_.nmcli, "--terse", "--fields", "WIFI", "radio"}, kToolTimeout);
  // Only the exact output "enabled" counts as on; a failed run reads as off.
  return common::TrimSpace(r.out) == "enabled";
}

}  // namespace vntl::network
