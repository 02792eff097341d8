// One executable plays the simulated Linux's tools: nmcli (terse mode),
// resolvectl, ip (JSON mode), nscd and sudo. The name it is started under
// picks the tool; the state is the JSON file "state.json" in the folder
// VNTL_FAKELINUX_STATE names, and every call is appended to "calls.json"
// there, one JSON array per line. Output follows the real tools' machine
// formats, as far as the code under test reads them.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/file.h"
#include "common/path.h"
#include "common/strings.h"

namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

Outcome Error(int status, std::string err) { return {status, "", std::move(err) + "\n"}; }

std::string Escape(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

json* Find(json& list, const char* key, std::string_view value) {
  for (json& item : list) {
    if (item.value(key, "") == value) return &item;
  }
  return nullptr;
}

std::string Joined(const json& list, const char* sep) {
  std::vector<std::string> parts;
  for (const json& v : list) parts.push_back(v.get<std::string>());
  return vntl::common::Join(parts, sep);
}

Outcome NmConnection(json& st, const Args& a) {
  json& conns = st["connections"];
  if (a.size() >= 5 && a[0] == "--terse" && a[3] == "connection" && a[4] == "show") {
    std::string out;
    if (a[2] == "NAME") {
      for (const json& c : conns) out += Escape(c["name"].get<std::string>()) + "\n";
    } else if (a[2] == "NAME,DEVICE,TYPE,STATE" && a.size() == 6 && a[5] == "--active") {
      for (const json& c : conns) {
        if (!c.value("active", false)) continue;
        out += Escape(c["name"].get<std::string>()) + ":" + Escape(c.value("device", "")) + ":" +
               Escape(c.value("type", "802-3-ethernet")) + ":activated\n";
      }
    } else if (a[2] == "ipv4.dns,ipv6.dns" && a.size() == 7 && a[5] == "id") {
      json* c = Find(conns, "name", a[6]);
      if (c == nullptr) return Error(10, "Error: " + a[6] + " - no such connection profile.");
      out = "ipv4.dns:" + Escape(Joined((*c)["dns"], ",")) + "\n";
      out += "ipv6.dns:" + Escape(Joined(c->value("dns6", json::array()), ",")) + "\n";
    } else {
      return Error(2, "Error: unexpected arguments.");
    }
    return {0, out, ""};
  }
  if (a.size() >= 4 && a[0] == "connection" && a[1] == "modify" && a[2] == "id") {
    json* c = Find(conns, "name", a[3]);
    if (c == nullptr) return Error(10, "Error: unknown connection '" + a[3] + "'.");
    for (size_t i = 4; i + 1 < a.size(); i += 2) {
      if (a[i] == "ipv4.dns" || a[i] == "ipv6.dns") {
        std::vector<std::string> list = a[i + 1].empty() ? std::vector<std::string>{} : vntl::common::Split(a[i + 1], ",");
        for (const std::string& s : list) {
          if ((s.find(':') == std::string::npos) != (a[i] == "ipv4.dns")) {
            return Error(2, "Error: failed to modify " + a[i] + ": invalid IP address: " + s + ".");
          }
        }
        (*c)[a[i] == "ipv4.dns" ? "dns" : "dns6"] = list;
      } else if (a[i] == "ipv4.ignore-auto-dns") {
        (*c)["ignore_auto_dns"] = a[i + 1] == "yes";
      } else if (a[i] == "ipv6.ignore-auto-dns") {
        (*c)["ignore_auto_dns6"] = a[i + 1] == "yes";
      } else {
        return Error(2, "Error: invalid property '" + a[i] + "'.");
      }
    }
    return {};
  }
  return Error(2, "Error: unexpected arguments.");
}

Outcome NmDevice(json& st, const Args& a) {
  json& devices = st["devices"];
  if (a.size() == 5 && a[2] == "DEVICE,TYPE,STATE" && a[4] == "status") {
    std::string out;
    for (const json& d : devices) {
      out += Escape(d["name"].get<std::string>()) + ":" + d.value("type", "ethernet") + ":" +
             d.value("state", "connected") + "\n";
    }
    return {0, out, ""};
  }
  if (a.size() == 6 && a[2] == "DHCP4,DHCP6" && a[4] == "show") {
    json* d = Find(devices, "name", a[5]);
    if (d == nullptr) return Error(10, "Error: Device '" + a[5] + "' not found.");
    std::string out;
    if (d->contains("dhcp_dns")) {
      out = "DHCP4.OPTION[1]:broadcast_address = 192.168.1.255\n";
      out += "DHCP4.OPTION[2]:domain_name_servers = " + Joined((*d)["dhcp_dns"], " ") + "\n";
      out += "DHCP4.OPTION[3]:expiry = 1765843200\n";
    }
    if (d->contains("dhcp6_dns")) {
      out += "DHCP6.OPTION[1]:" + Escape("dhcp6_name_servers = " + Joined((*d)["dhcp6_dns"], " ")) + "\n";
      out += "DHCP6.OPTION[2]:" + Escape("ip6_address = fd00::20") + "\n";
    }
    return {0, out, ""};
  }
  if (a.size() == 3 && a[0] == "device" && a[1] == "reapply") {
    json* d = Find(devices, "name", a[2]);
    if (d == nullptr) return Error(10, "Error: Device '" + a[2] + "' not found.");
    for (json& c : st["connections"]) {
      if (c.value("active", false) && c.value("device", "") == a[2]) {
        json applied = c["ignore_auto_dns"].get<bool>() ? c["dns"] : d->value("dhcp_dns", json::array());
        json v6 = c.value("ignore_auto_dns6", false) ? c.value("dns6", json::array())
                                                      : d->value("dhcp6_dns", json::array());
        for (const json& s : v6) applied.push_back(s);
        (*d)["applied_dns"] = applied;
      }
    }
    return {};
  }
  return Error(2, "Error: unexpected arguments.");
}

Outcome Nmcli(json& st, const Args& a) {
  if (a == Args{"--terse", "--fields", "RUNNING", "general"}) {
    return {0, st.value("nm_running", false) ? "running\n" : "stopped\n", ""};
  }
  if (!st.value("nm_running", false)) return Error(8, "Error: NetworkManager is not running.");
  if (a == Args{"--terse", "--fields", "WIFI", "radio"}) return {0, st.value("wifi_radio", "enabled") + "\n", ""};
  bool device = (a.size() > 3 && a[3] == "device") || (!a.empty() && a[0] == "device");
  return device ? NmDevice(st, a) : NmConnection(st, a);
}

json* Link(json& st, const std::string& name) { return Find(st["devices"], "name", name); }

Outcome Resolvectl(json& st, const Args& a) {
  if (a == Args{"flush-caches"}) {
    st["resolved_flushes"] = st.value("resolved_flushes", 0) + 1;
    return {};
  }
  if (a.size() < 2 || (a[0] != "dns" && a[0] != "revert")) return Error(1, "Unknown command verb.");
  json* d = Link(st, a[1]);
  if (d == nullptr) return Error(1, "Failed to resolve interface \"" + a[1] + "\": No such device");
  if (a[0] == "revert") {
    (*d)["link_dns"] = json::array();  // every per-link setting goes
  } else if (a.size() > 2) {
    (*d)["link_dns"] = Args(a.begin() + 2, a.end());
  } else {
    std::string out = "Link " + std::to_string(d->value("index", 0)) + " (" + a[1] + "): " +
                      Joined(d->value("link_dns", json::array()), " ") + "\n";
    return {0, out, ""};
  }
  return {};
}

json IpLink(const json& d, bool withAddresses) {
  json link = {{"ifindex", d.value("index", 0)},
               {"ifname", d["name"]},
               {"flags", d.value("loopback", false) ? json{"LOOPBACK", "UP"} : json{"BROADCAST", "UP"}},
               {"operstate", d.value("operstate", "UP")}};
  if (withAddresses) {
    json info = json::array();
    for (const json& a : d.value("inet", json::array())) info.push_back({{"family", "inet"}, {"local", a}});
    link["addr_info"] = info;
  }
  return link;
}

Outcome Ip(json& st, const Args& a) {
  json out = json::array();
  if (a == Args{"-j", "link", "show"} || a == Args{"-j", "-4", "addr", "show"}) {
    for (const json& d : st["devices"]) {
      if (a[1] == "-4" && d.value("inet", json::array()).empty()) continue;
      out.push_back(IpLink(d, a[1] == "-4"));
    }
  } else if (a.size() == 5 && a[1] == "link" && a[3] == "dev") {
    json* d = Link(st, a[4]);
    if (d == nullptr) return Error(1, "Device \"" + a[4] + "\" does not exist.");
    out.push_back(IpLink(*d, false));
  } else {
    return Error(255, "Command line is not complete. Try option \"help\"");
  }
  return {0, out.dump() + "\n", ""};
}

Outcome Nscd(json& st, const Args& a) {
  if (a != Args{"-i", "hosts"}) return Error(1, "nscd: invalid argument");
  st["nscd_invalidations"] = st.value("nscd_invalidations", 0) + 1;
  return {};
}

int Sudo(const json& st, const Args& a) {
  if (a.empty() || a[0] != "-n") return (std::fputs("sudo: a terminal is required\n", stderr), 1);
  if (st.value("sudo_password_required", false)) return (std::fputs("sudo: a password is required\n", stderr), 1);
  if (a.size() < 2) return (std::fputs("usage: sudo -n command\n", stderr), 1);
  std::vector<char*> argv;
  for (size_t i = 1; i < a.size(); ++i) argv.push_back(const_cast<char*>(a[i].c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  std::fprintf(stderr, "sudo: %s: command not found\n", a[1].c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = vntl::common::Base(argv[0]);
  Args args(argv + 1, argv + argc);
  const char* dir = std::getenv("VNTL_FAKELINUX_STATE");
  if (dir == nullptr || *dir == '\0') return (std::fputs("fakelinux: VNTL_FAKELINUX_STATE is not set\n", stderr), 70);
  std::string statePath = std::string(dir) + "/state.json";

  // One tool at a time changes the state; sudo lets go before it runs the
  // program it starts.
  int lock = ::open(statePath.c_str(), O_RDWR | O_CLOEXEC);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return (std::fputs("fakelinux: cannot lock the state\n", stderr), 70);
  json call = Args{name};
  for (const std::string& a : args) call.push_back(a);
  vntl::Result<std::string> calls = vntl::common::ReadFile(std::string(dir) + "/calls.json");
  (void)vntl::common::WriteFile(std::string(dir) + "/calls.json", (calls ? *calls : "") + call.dump() + "\n", 0644);
  vntl::Result<std::string> text = vntl::common::ReadFile(statePath);
  json st = text ? json::parse(*text, nullptr, false) : json();
  if (!st.is_object()) return (std::fputs("fakelinux: state.json is not an object\n", stderr), 70);
  for (const char* list : {"connections", "devices"}) {
    if (!st.contains(list)) st[list] = json::array();
  }
  if (name == "sudo") {
    ::close(lock);
    return Sudo(st, args);
  }

  Outcome o;
  if (name == "nmcli") {
    o = Nmcli(st, args);
  } else if (name == "resolvectl") {
    o = Resolvectl(st, args);
  } else if (name == "ip") {
    o = Ip(st, args);
  } else if (name == "nscd") {
    o = Nscd(st, args);
  } else {
    o = Error(127, "fakelinux: no tool named " + name);
  }
  if (o.status == 0) (void)vntl::common::WriteFile(statePath, st.dump(2), 0644);
  std::fputs(o.out.c_str(), stdout);
  std::fputs(o.err.c_str(), stderr);
  return o.status;
}
