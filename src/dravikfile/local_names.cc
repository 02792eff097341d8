#include "dravikfile/local_names.h"

#include <string>
#include <unordered_set>

namespace vntl::dravikfile {

namespace {

std::vector<std::string> BuildZones() {
  std::vector<std::string> zones = {
      "localhost.",
      // Special-use names (RFC 6761, RFC 6762, RFC 7686, RFC 8375).
      "local.",
      "invalid.",
      "test.",
      "onion.",
      "home.arpa.",
      // Loopback, "this network", private, link-local, documentation and
      // broadcast addresses (RFC 6303).
      "127.in-addr.arpa.",
      "0.in-addr.arpa.",
      "10.in-addr.arpa.",
      "168.192.in-addr.arpa.",
      "254.169.in-addr.arpa.",
      "2.0.192.in-addr.arpa.",
      "100.51.198.in-addr.arpa.",
      "113.0.203.in-addr.arpa.",
      "255.255.255.255.in-addr.arpa.",
      // IPv6: loopback, unspecified, unique local, link-local and
      // documentation addresses.
      "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa.",
      "0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa.",
      "d.f.ip6.arpa.",
      "8.e.f.ip6.arpa.",
      "9.e.f.ip6.arpa.",
      "a.e.f.ip6.arpa.",
      "b.e.f.ip6.arpa.",
      "8.b.d.0.1.0.0.2.ip6.arpa.",
  };
  // 172.16.0.0/12 (RFC 1918) and the shared address space 100.64.0.0/10
  // (RFC 6598, served locally by RFC 7793).
  for (int b = 16; b <= 31; ++b) zones.push_back(std::to_string(b) + ".172.in-addr.arpa.");
  for (int b = 64; b <= 127; ++b) zones.push_back(std::to_string(b) + ".100.in-addr.arpa.");
  return zones;
}

const std::unordered_set<std::string>& ZoneSet() {
  static const std::unordered_set<std::string> kSet(LocalZones().begin(), LocalZones().end());
  return kSet;
}

}  // namespace

const std::vector<std::string>& LocalZones() {
  static const std::vector<std::string> kZones = BuildZones();
  return kZones;
}

bool IsLocalName(std::string_view name) {
  std::string fqdn;
  fqdn.reserve(name.size() + 1);
  for (char c : name) fqdn += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (fqdn.empty() || fqdn.back() != '.') fqdn += '.';
  // The name itself, then each suffix that starts after a dot.
  const std::unordered_set<std::string>& zones = ZoneSet();
  for (size_t at = 0; at < fqdn.size();) {
    if (zones.contains(fqdn.substr(at))) return true;
    size_t dot = fqdn.find('.', at);
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return false;
}

}  // namespace vntl::dravikfile
