#include "testing/fakemac/tools.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>

#include "common/strings.h"
#include "platform/ip_addr.h"

namespace vntl::testing::fakemac {

namespace {

using Args = std::vector<std::string>;

ToolResult Out(std::string text, int status = 0) { return {std::move(text), "", status, false}; }
ToolResult Err(std::string text, int status) { return {"", std::move(text), status, false}; }
ToolResult Changed() { return {"", "", 0, true}; }

bool Contains(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

bool Remove(std::vector<std::string>& list, const std::string& v) {
  auto it = std::remove(list.begin(), list.end(), v);
  bool found = it != list.end();
  list.erase(it, list.end());
  return found;
}

// ---- the network configuration tool ----

ToolResult NotAService(const std::string& name) {
  return Out(name + " is not a recognized network service.\n** Error: The parameters were not valid.\n", 4);
}

ToolResult ListServices(const State& s) {
  std::string out = "An asterisk (*) denotes that a network service is disabled.\n";
  for (const Service& svc : s.services) out += (svc.disabled ? "*" : "") + svc.name + "\n";
  return Out(out);
}

ToolResult ListHardwarePorts(const State& s) {
  std::string out = "\n";
  int n = 0;
  for (const HardwarePort& p : s.ports) {
    std::string addr = p.address.empty() ? fmt::format("3c:22:fb:00:00:{:02x}", ++n) : p.address;
    out += fmt::format("Hardware Port: {}\nDevice: {}\nEthernet Address: {}\n\n", p.name, p.device, addr);
  }
  out += "VLAN Configurations\n===================\n";
  return Out(out);
}

ToolResult GetDNSServers(State& s, const Args& a) {
  if (a.size() < 2) return Out("** Error: The parameters were not valid.\n", 4);
  Service* svc = s.FindService(a[1]);
  if (!svc) return NotAService(a[1]);
  if (svc->dns.empty()) return Out("There aren't any DNS Servers set on " + a[1] + ".\n");
  return Out(common::Join(svc->dns, "\n") + "\n");
}

ToolResult SetDNSServers(State& s, const Args& a) {
  if (a.size() < 3) return Out("** Error: The parameters were not valid.\n", 4);
  Service* svc = s.FindService(a[1]);
  if (!svc) return NotAService(a[1]);
  Args servers(a.begin() + 2, a.end());
  if (servers == Args{"Empty"}) {
    svc->dns.clear();
    return Changed();
  }
  for (const std::string& server : servers) {
    if (!platform::IPAddr::Parse(common::TrimSpace(server))) {
      return Out(server + " is not a valid IP address.\n** Error: The parameters were not valid.\n", 4);
    }
  }
  svc->dns = servers;
  return Changed();
}

ToolResult NotWiFi(const std::string& device) {
  return Out(device + " is not a Wi-Fi interface.\n** Error: Error obtaining wireless information.\n", 4);
}

ToolResult AirportNetwork(const State& s, const Args& a) {
  if (a.size() < 2) return Out("** Error: The parameters were not valid.\n", 4);
  auto it = s.wifi.find(a[1]);
  if (it == s.wifi.end()) return NotWiFi(a[1]);
  if (!it->second.power || it->second.network.empty()) {
    return Out("You are not associated with an AirPort network.\n");
  }
  return Out("Current Wi-Fi Network: " + it->second.network + "\n");
}

ToolResult AirportPower(const State& s, const Args& a) {
  if (a.size() < 2) return Out("** Error: The parameters were not valid.\n", 4);
  auto it = s.wifi.find(a[1]);
  if (it == s.wifi.end()) return NotWiFi(a[1]);
  return Out(fmt::format("Wi-Fi Power ({}): {}\n", a[1], it->second.power ? "On" : "Off"));
}

ToolResult Networksetup(State& s, const Args& a) {
  if (a.empty()) return Out("Usage: networksetup <command> <args>\n", 1);
  const std::string& opt = a[0];
  if (opt == "-listallnetworkservices") return ListServices(s);
  if (opt == "-listallhardwareports") return ListHardwarePorts(s);
  if (opt == "-getdnsservers") return GetDNSServers(s, a);
  if (opt == "-setdnsservers") return SetDNSServers(s, a);
  if (opt == "-getairportnetwork") return AirportNetwork(s, a);
  if (opt == "-getairportpower") return AirportPower(s, a);
  return Out("** Error: Unknown command " + opt + "\n", 4);
}

// ---- interfaces, DHCP, routes, preferences ----

ToolResult Ipconfig(State& s, const Args& a) {
  if (a.size() != 3 || a[0] != "getoption") return Err("usage: ipconfig <command> <args>\n", 64);
  const Interface* iface = s.FindInterface(a[1]);
  if (!iface || a[2] != "domain_name_server" || iface->dhcpDNS.empty()) return Out("", 1);
  return Out(common::Join(iface->dhcpDNS, "\n") + "\n");
}

ToolResult Ifconfig(State& s, const Args& a) {
  if (a.size() != 1) return Err("usage: ifconfig interface\n", 1);
  const Interface* iface = s.FindInterface(a[0]);
  if (!iface) return Err("ifconfig: interface " + a[0] + " does not exist\n", 1);
  return Out(IfconfigText(a[0], *iface));
}

ToolResult RouteTool(const State& s, const Args& a) {
  if (a != Args{"-n", "get", "default"}) return Err("usage: route [-n] command [[modifiers] args]\n", 64);
  if (!s.defaultRoute) return Err("route: writing to routing socket: not in table\n", 1);
  return Out(
      fmt::format("   route to: default\n"
                  "destination: default\n"
                  "       mask: default\n"
                  "    gateway: {}\n"
                  "  interface: {}\n"
                  "      flags: <UP,GATEWAY,DONE,STATIC,PRCLONING>\n"
                  " recvpipe  sendpipe  ssthresh  rtt,msec    rttvar  hopcount      mtu     expire\n"
                  "       0         0         0         0         0         0      1500         0 \n",
                  s.defaultRoute->gateway, s.defaultRoute->interface));
}

ToolResult Defaults(const State& s, const Args& a) {
  if (a.size() != 3 || a[0] != "read") return Err("Command line interface to a user's defaults.\n", 1);
  auto domain = s.defaults.find(a[1]);
  if (domain != s.defaults.end()) {
    auto value = domain->second.find(a[2]);
    if (value != domain->second.end()) return Out(value->second + "\n");
  }
  return Err(fmt::format("\nThe domain/default pair of ({}, {}) does not exist\n", a[1], a[2]), 1);
}

// ---- cache flush, signals, processes ----

ToolResult Dscacheutil(const State&, const Args& a) {
  if (a != Args{"-flushcache"}) return Err("Usage: dscacheutil -flushcache\n", 1);
  return Out("");
}

ToolResult Killall(const State& s, const Args& a) {
  if (a.size() != 2 || !a[0].starts_with("-")) return Err("usage: killall [-SIGNAL] procname ...\n", 2);
  if (!Contains(s.processes, a[1])) return Err("No matching processes were found\n", 1);
  return Out("");
}

ToolResult Pkill(State& s, const Args& a) {
  if (a.size() != 2 || a[0] != "-x") return Err("usage: pkill [-x] pattern\n", 2);
  return Remove(s.processes, a[1]) ? Changed() : Out("", 1);
}

// ---- launchd, console, packages ----

// The label a property list declares, or its file name without ".plist".
std::string PlistLabel(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  if (base.ends_with(".plist")) base.resize(base.size() - 6);
  return base;
}

ToolResult Launchctl(State& s, const Args& a) {
  if (a.size() == 2 && a[0] == "bootout") {
    if (!Remove(s.launchd, a[1])) return Err("Boot-out failed: 3: No such process\n", 3);
    return Changed();
  }
  if (a.size() == 3 && a[0] == "bootstrap") {
    std::string target = a[1] + "/" + PlistLabel(a[2]);
    if (Contains(s.launchd, target)) {
      return Err("Bootstrap failed: 5: Input/output error\nservice already bootstrapped\n", 5);
    }
    s.launchd.push_back(target);
    return Changed();
  }
  return Err("Unrecognized subcommand\n", 1);
}

ToolResult Stat(const State& s, const Args& a) {
  if (a != Args{"-f%Su", "/dev/console"}) return Err("usage: stat [-f format] file\n", 1);
  if (!s.consoleUser) return Err("stat: /dev/console: stat: No such file or directory\n", 1);
  return Out(*s.consoleUser + "\n");
}

ToolResult Pkgutil(State& s, const Args& a) {
  if (a.size() != 2 || a[0] != "--forget") return Err("usage: pkgutil --forget package-id\n", 1);
  if (!Remove(s.receipts, a[1])) return Err("No receipt for '" + a[1] + "' found at '/'.\n", 1);
  ToolResult r = Out("Forgot package '" + a[1] + "' on '/'.\n");
  r.changed = true;
  return r;
}

// ---- opening, code signatures ----

// open TARGET: a target set to fail to start is only reached when
// something other than SimulatedMac::Start started the tool; it then exits
// as a program that could not run would.
ToolResult Open(const State& s, const Args& a) {
  if (a.size() != 1) return Err("Usage: open [-a <application>] <file|url>\n", 1);
  auto it = s.open.find(a[0]);
  OpenOutcome outcome = it == s.open.end() ? OpenOutcome::kOpens : it->second;
  if (outcome == OpenOutcome::kFailsToStart) return Err("fakemac: open was not to start for " + a[0] + "\n", 126);
  if (outcome == OpenOutcome::kExitsNonZero) {
    return Err("LSOpenURLsWithRole() failed with error -10814 for the URL " + a[0] + ".\n", 1);
  }
  return Out("");
}

// codesign --verify --strict --deep PATH [-r=REQUIREMENT]
ToolResult Codesign(const State& s, const Args& a) {
  bool shape = (a.size() == 4 || (a.size() == 5 && a[4].starts_with("-r="))) &&
               Args(a.begin(), a.begin() + 3) == Args{"--verify", "--strict", "--deep"};
  if (!shape) return Err("Usage: codesign --verify [options] path ...\n", 2);
  const std::string& path = a[3];
  if (::access(path.c_str(), F_OK) != 0) return Err(path + ": No such file or directory\n", 1);
  auto it = s.codesignFailures.find(path);
  if (it != s.codesignFailures.end()) return Err(path + ": " + it->second + "\n", 1);
  return Out("");
}

using ToolFn = std::function<ToolResult(State&, const Args&)>;

const std::map<std::string, ToolFn>& Table() {
  static const auto* table = new std::map<std::string, ToolFn>{
      {"networksetup", Networksetup}, {"ipconfig", Ipconfig},
      {"ifconfig", Ifconfig},         {"route", RouteTool},
      {"defaults", Defaults},         {"dscacheutil", Dscacheutil},
      {"killall", Killall},           {"pkill", Pkill},
      {"launchctl", Launchctl},       {"stat", Stat},
      {"pkgutil", Pkgutil},           {"open", Open},
      {"codesign", Codesign},
  };
  return *table;
}

}  // namespace

const std::vector<std::string>& ToolNames() {
  static const auto* names = [] {
    auto* v = new std::vector<std::string>;
    for (const auto& [name, fn] : Table()) v->push_back(name);
    return v;
  }();
  return *names;
}

std::string IfconfigText(const std::string& device, const Interface& iface) {
  std::string out = fmt::format("{}: flags={}<{}BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> mtu 1500\n", device,
                                iface.up ? 8863 : 8822, iface.up ? "UP," : "");
  out += "\toptions=400<CHANNEL_IO>\n\tether 3c:22:fb:00:00:01\n";
  for (const std::string& a : iface.inet6)
    out += fmt::format("\tinet6 {}%{} prefixlen 64 secured scopeid 0x6\n", a, device);
  for (const std::string& a : iface.inet)
    out += fmt::format("\tinet {} netmask 0xffffff00 broadcast 255.255.255.255\n", a);
  out += "\tnd6 options=201<PERFORMNUD,DAD>\n\tmedia: autoselect\n";
  out += fmt::format("\tstatus: {}\n", iface.active ? "active" : "inactive");
  return out;
}

ToolResult RunTool(const std::string& name, const std::vector<std::string>& args, State& state) {
  std::string key = name;
  for (const std::string& a : args) key += " " + a;
  if (auto it = state.overrides.find(key); it != state.overrides.end()) {
    return {it->second.out, it->second.err, it->second.status, false};
  }
  auto fn = Table().find(name);
  if (fn == Table().end()) return Err("fakemac: no such tool: " + name + "\n", 127);
  return fn->second(state, args);
}

}  // namespace vntl::testing::fakemac
