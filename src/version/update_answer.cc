/*
 * Turns the store's JSON body into an UpdateInfo and judges whether what it names may be shown.
 * parseUpdateAnswer walks the object's members in written order through ReadMember, which matches
 * the three known names in any case and hands each one to a typed Read. validateUpdateAnswer then
 * holds the version to ValidVersion and the link to byte, static-URL and scheme checks, and
 * CheckForUpdate runs the two in that order before anything is displayed. UpdateMessage formats an
 * answer with its control characters escaped.
 */
#include "version/update.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/quote.h"
#include "common/strings.h"
#include "safe/url.h"

namespace vntl::version {

namespace {

using nlohmann::ordered_json;

// Names the member as the body spelled it, so {"Update_Available":"yes"} reports
// "Update_Available" with the type name "string".
Error Mismatch(const ordered_json& v, std::string_view key, std::string_view want) {
  return Error(fmt::format("json: cannot unmarshal {} into member \"{}\" of type {}", v.type_name(), key, want));
}

// Stores a text or a flag member; null keeps the zero value.
Result<void> Read(const ordered_json& v, std::string_view key, std::string& out) {
  // Null returns before the type check, so the field keeps whatever it held: the zero value, or
  // what an earlier case-variant of the name stored.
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A decimal number of at most nine digits without a leading zero.
bool validNumber(std::string_view n) {
  // Nine digits keep a part below a billion, so "123456789" passes and "1234567890" fails; "0"
  // alone passes, but "01" does not.
  if (n.empty() || n.size() > 9 || (n.size() > 1 && n[0] == '0')) return false;
  for (char c : n) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool validPreRelease(std::string_view pre) {
  for (const std::string& part : common::Split(pre, ".")) {
    if (part.empty()) return false;
    for (char c : part) {
      if (!isAlnum(c)) return false;
    }
  }
  return true;
}

}  // namespace

bool ValidVersion(std::string_view version) {
  if (version.empty() || version.size() > 64) return false;
  // Only the first dash splits, so a second dash fails as a non-alphanumeric byte; with no dash,
  // substr(0, npos) keeps the whole string as numbers.
  size_t dash = version.find('-');
  if (dash != std::string_view::npos && !validPreRelease(version.substr(dash + 1))) return false;
  std::vector<std::string> numbers = common::Split(version.substr(0, dash), ".");
  if (numbers.size() > 4) return false;
  for (const std::string& n : numbers) {
    if (!validNumber(n)) return false;
  }
  return true;
}

Result<void> validateUpdateAnswer(const UpdateInfo& info) {
  if (!info.latest.empty() && !ValidVersion(info.latest)) {
    return Failf("invalid agent_version {}", common::Quote(info.latest));
  }
  if (info.downloadURL.empty()) return {};
  const std::string prefix = "invalid download_url " + common::Quote(info.downloadURL);
  for (unsigned char c : info.downloadURL) {
    // This range also refuses space and every byte of a non-ASCII UTF-8 character.
    if (c <= ' ' || c >= 0x7f) return FailWrap(prefix, Error("url holds a byte that is not printable ASCII"));
  }
  // Only shown, never fetched here: the checks that need no lookup of its
  // host are the ones that apply.
  if (Result<void> ok = safe::ValidateHTTPURLStatic(info.downloadURL); !ok) return FailWrap(prefix, ok.error());
  if (!common::ToLower(info.downloadURL).starts_with("https://")) return FailWrap(prefix, Error("not an https url"));
  return {};
}

Result<UpdateInfo> parseUpdateAnswer(std::string_view body) {
  ordered_json j;
  try {
    j = ordered_json::parse(body);
  } catch (const ordered_json::exception& e) {
    return Fail(e.what());
  }
  UpdateInfo info;
  // A bare null body yields the all-default answer, just as {} does.
  if (j.is_null()) return info;
  if (!j.is_object()) return Failf("json: cannot unmarshal {} into value of type object", j.type_name());
  for (const auto& [key, value] : j.items()) {
    if (Result<void> read = ReadMember(key, value, info); !read) return std::unexpected(read.error());
  }
  return info;
}

std::string UpdateMessage(const UpdateInfo& info, std::string_view current) {
  std::string message = fmt::format("Update available: v{} (current v{})", common::EscapeControl(info.latest),
                                    common::EscapeControl(current));
  if (!info.downloadURL.empty()) message += " — " + common::EscapeControl(info.downloadURL);
  return message;
}

}  // namespace vntl::version
