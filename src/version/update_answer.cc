#include "version/update.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/strings.h"

namespace vntl::version {

namespace {

using nlohmann::ordered_json;

Error Mismatch(const ordered_json& v, std::string_view key, std::string_view want) {
  return Error(fmt::format("json: cannot unmarshal {} into member \"{}\" of type {}", v.type_name(), key, want));
}

// Stores a text or a flag member; null keeps the zero value.
Result<void> Read(const ordered_json& v, std::string_view key, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return Fail(Mismatch(v, key, "string"));
  out = v.get<std::string>();
  return {};
}

Result<void> Read(const ordered_json& v, std::string_view key, bool& out) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return Fail(Mismatch(v, key, "boolean"));
  out = v.get<bool>();
  return {};
}

// Members are taken in the order written, so of two that differ only in
// case the later one wins.
Result<void> ReadMember(const std::string& key, const ordered_json& v, UpdateInfo& info) {
  if (common::EqualFold(key, "agent_version")) return Read(v, key, info.latest);
  if (common::EqualFold(key, "update_available")) return Read(v, key, info.available);
  if (common::EqualFold(key, "download_url")) return Read(v, key, info.downloadURL);
  return {};
}

}  // namespace

Result<UpdateInfo> parseUpdateAnswer(std::string_view body) {
  ordered_json j;
  try {
    j = ordered_json::parse(body);
  } catch (const ordered_json::exception& e) {
    return Fail(e.what());
  }
  UpdateInfo info;
  if (j.is_null()) return info;
  if (!j.is_object()) return Failf("json: cannot unmarshal {} into value of type object", j.type_name());
  for (const auto& [key, value] : j.items()) {
    if (Result<void> read = ReadMember(key, value, info); !read) return std::unexpected(read.error());
  }
  return info;
}

std::string UpdateMessage(const UpdateInfo& info, std::string_view current) {
  std::string message = fmt::format("Update available: v{} (current v{})", info.latest, current);
  if (!info.downloadURL.empty()) message += " — " + info.downloadURL;
  return message;
}

}  // namespace vntl::version
