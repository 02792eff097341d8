// Reading the network configuration: every answer is parsed from the text
// output of the system tools, by the markers those tools print.
#include <string>

#include "common/strings.h"
#include "network/darwin_system_dns.h"
#include "obf/obf.h"
#include "platform/ip_addr.h"
#include "platform/run_tool.h"

namespace vntl::network {

namespace {

// This is a plain, case-sensitive substring test; callers lower-case the text first wherever case
// must not matter.
bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The caller must already know that line starts with prefix; every call site checks starts_with
// first, so substr never runs past the end.
std::string TrimmedRest(std::string_view line, std::string_view prefix) {
  return common::TrimSpaceCopy(line.substr(prefix.size()));
}

// Only the output text is used and the run's status is not checked, so each reader below sees
// whatever text came back and reports "not found" rather than an error.
std::string hardwarePorts(const platform::DarwinTools& tools) {
  return platform::RunCombinedOutput(
             tools.runner, {tools.networkConfig, obf::D(obf::kListAllHardwarePortsOption)}, kToolTimeout)
      .out;
}

// The device of the block whose port is named `service`, if any block is.
std::optional<std::string> deviceOfPort(std::string_view listing, std::string_view service) {
  // Blocks are separated by blank lines and their lines are trimmed, so indented lines count here.
  // The last Port and Device lines in a block win: "Twice" with two Device lines maps to en8.
  for (const std::string& block : common::Split(listing, "\n\n")) {
    if (!Has(block, "Hardware Port:")) continue;
    std::string port, device;
    for (const std::string& raw : common::Split(block, "\n")) {
      std::string_view line = common::TrimSpace(raw);
      if (line.starts_with("Hardware Port:")) port = TrimmedRest(line, "Hardware Port:");
      if (line.starts_with("Device:")) device = TrimmedRest(line, "Device:");
    }
    // Matching is exact and case-sensitive. A matched block without a Device line returns an empty
    // string rather than nullopt, which skips the Wi-Fi fallback.
    if (port == service) return device;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> listNetworkServiceNames(const platform::DarwinTools& tools) {
  std::string out = platform::RunCombinedOutput(
                        tools.runner, {tools.networkConfig, obf::D(obf::kListAllNetworkServicesOption)}, kToolTimeout)
                        .out;
  std::vector<std::string> names;
  for (const std::string& raw : common::Split(out, "\n")) {
    std::string_view line = common::TrimSpace(raw);
    // Lines are trimmed before these checks, so padded names and a trailing CR come out clean. The
    // "(" rule drops entries such as "(null)".
    if (line.empty() || Has(line, "denotes that a network service is disabled") || line.starts_with("*") ||
        line.starts_with("An asterisk") || line.starts_with("(")) {
      continue;
    }
    names.emplace_back(line);
  }
  return names;
}

std::string hardwareDeviceForService(const platform::DarwinTools& tools, std::string_view service) {
  // A port block named for the service wins even when its device is empty. The Wi-Fi/AirPort
  // fallback applies only when no block names the service.
  if (auto device = deviceOfPort(hardwarePorts(tools), service)) return *device;
  if (service == "Wi-Fi" || service == "AirPort") return wifiInterface(tools);
  return "";
}

bool interfaceActive(const platform::DarwinTools& tools, std::string_view iface) {
  if (iface.empty()) return false;
  std::string out =
      platform::RunCombinedOutput(tools.runner, {tools.ifconfig, std::string(iface)}, kToolTimeout).out;
  // The status is matched case-insensitively, so "STATUS: ACTIVE" counts. "inet " is matched as
  // printed, and its trailing space keeps "inet6" lines from counting.
  return Has(common::ToLower(out), "status: active") && Has(out, "inet ");
}

std::string wifiInterface(const platform::DarwinTools& tools) {
  std::vector<std::string> lines = common::Split(hardwarePorts(tools), "\n");
  for (size_t i = 0; i < lines.size(); ++i) {
    // Unlike deviceOfPort, these lines are not trimmed, and the Wi-Fi or AirPort word may sit
    // anywhere in the line.
    if (!Has(lines[i], "Wi-Fi") && !Has(lines[i], "AirPort")) continue;
    // Only the next two lines are searched, and the Device line must start at column zero; the
    // bound on lines.size() stops the search at the end of the listing.
    for (size_t j = i + 1; j <= i + 2 && j < lines.size(); ++j) {
      if (lines[j].starts_with("Device:")) return TrimmedRest(lines[j], "Device:");
    }
  }
  return "";
}

std::vector<std::string> parseDNSServerOutput(std::string_view text) {
  std::vector<std::string> servers;
  // Fields are kept exactly as written, so case and duplicates survive; anything IPAddr::Parse
  // rejects is dropped.
  for (std::string& field : common::Fields(text)) {
    if (platform::IPAddr::Parse(field)) servers.push_back(std::move(field));
  }
  return servers;
}

std::vector<NetworkService> darwinLocalDNS::ListActiveServices() {
  std::vector<NetworkService> active;
  for (std::string& name : listNetworkServiceNames(tools_)) {
    std::string device = hardwareDeviceForService(tools_, name);
    // An empty device means no hardware port was found, so ifconfig is skipped for that service.
    if (!device.empty() && interfaceActive(tools_, device)) active.push_back({std::move(name), std::move(device)});
  }
  return active;
}

std::string darwinDHCP::WiFiInterface() {
  std::string iface = wifiInterface(tools_);
  // Callers always get a name, because en0 stands in when no Wi-Fi port is listed or the tool
  // fails.
  return iface.empty() ? "en0" : iface;
}

std::string darwinDHCP::WiFiServiceName() {
  for (const std::string& line : common::Split(hardwarePorts(tools_), "\n")) {
    if (!Has(line, "Hardware Port:")) continue;
    std::string_view port = line;
    // The marker may appear anywhere in the line, but only a leading marker is stripped. The port
    // is returned trimmed and whole, e.g. "Hardware Port:   AirPort Extreme " gives "AirPort
    // Extreme".
    if (port.starts_with("Hardware Port:")) port.remove_prefix(std::string_view("Hardware Port:").size());
    port = common::TrimSpace(port);
    if (Has(port, "Wi-Fi") || Has(port, "AirPort")) return std::string(port);
  }
  return "Wi-Fi";
}

std::vector<std::string> darwinDHCP::DHCPServers(std::string_view iface) {
  // An empty interface falls back to en0, the same default as WiFiInterface. The run's status is
  // ignored, and only the parsed addresses count.
  std::string name = iface.empty() ? "en0" : std::string(iface);
  platform::RunResult r = platform::RunCombinedOutput(
      tools_.runner, {tools_.ipconfig, "getoption", name, "domain_name_server"}, kToolTimeout);
  return parseDNSServerOutput(r.out);
}

std::vector<std::string> darwinDHCP::SystemDNSServers(std::string_view service) {
  std::string out =
      platform::RunCombinedOutput(
          tools_.runner, {tools_.networkConfig, obf::D(obf::kGetDNSServersOption), std::string(service)}, kToolTimeout)
          .out;
  // The "none set" sentence is checked before parsing, so no field of that sentence is ever
  // reported as a server.
  if (Has(out, "There aren't any DNS Servers") || Has(out, "aren't any DNS")) return {};
  return parseDNSServerOutput(out);
}

}  // namespace vntl::network
