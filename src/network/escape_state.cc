#include <nlohmann/json.hpp>

#include "network/escape.h"
#include "safe/names.h"
#include "safe/system_dns.h"

namespace vntl::network {

namespace {

using nlohmann::ordered_json;

// A JSON null leaves a field empty, as a missing key does.
Result<void> ReadStrings(const ordered_json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_array()) return Failf("parse escape state: {} is not a list", key);
  for (const ordered_json& v : *it) {
    if (v.is_null()) {
      out.emplace_back();
    } else if (v.is_string()) {
      out.push_back(v.get<std::string>());
    } else {
      return Failf("parse escape state: {} holds a non-text entry", key);
    }
  }
  return {};
}

Result<void> ReadBool(const ordered_json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return Failf("parse escape state: {} is not a flag", key);
  out = it->get<bool>();
  return {};
}

Result<void> ReadString(const ordered_json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return Failf("parse escape state: {} is not a text", key);
  out = it->get<std::string>();
  return {};
}

}  // namespace

std::string encodeEscapeState(const EscapeState& st) {
  ordered_json j = ordered_json::object();
  j["active"] = st.Active;
  if (!st.PreviousSystemDNS.empty()) j["previous_system_dns"] = st.PreviousSystemDNS;
  if (!st.UsedDHCPServers.empty()) j["used_dhcp_servers"] = st.UsedDHCPServers;
  if (!st.WiFiService.empty()) j["wifi_service"] = st.WiFiService;
  j["previous_was_dhcp"] = st.PreviousWasDHCP;
  // Service names come from a system tool; bytes that are not UTF-8 are
  // replaced rather than allowed to stop the write.
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

Result<EscapeState> decodeEscapeState(std::string_view text) {
  ordered_json j = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Fail("parse escape state: invalid JSON");
  if (!j.is_object()) return Fail("parse escape state: not an object");
  EscapeState st;
  for (Result<void> r : {ReadBool(j, "active", st.Active), ReadStrings(j, "previous_system_dns", st.PreviousSystemDNS),
                         ReadStrings(j, "used_dhcp_servers", st.UsedDHCPServers),
                         ReadString(j, "wifi_service", st.WiFiService),
                         ReadBool(j, "previous_was_dhcp", st.PreviousWasDHCP)}) {
    if (!r) return std::unexpected(r.error());
  }
  return st;
}

bool validateEscapeState(const EscapeState& st) {
  if (!st.Active) return true;
  if (!safe::ValidServiceName(st.WiFiService)) return false;
  if (validatedDNSServers(st.UsedDHCPServers).empty()) return false;
  for (const std::string& s : st.PreviousSystemDNS) {
    if (!s.empty() && !safe::ValidDNSIPv4(s)) return false;
  }
  return true;
}

std::vector<std::string> validatedDNSServers(const std::vector<std::string>& servers) {
  std::vector<std::string> out;
  for (const std::string& s : servers) {
    if (safe::ValidDNSIPv4(s)) out.push_back(s);
  }
  return out;
}

}  // namespace vntl::network
