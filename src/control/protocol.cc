/*
 * Translates the control protocol between text lines and typed values: ParseRequest and
 * ClickRequest handle request lines, EncodeMenuReply and EncodeReply turn a status or menu
 * snapshot into one JSON line, and DecodeReply reads such a line back. Both directions share the
 * two name tables, so a status or item kind is spelt the same way when written and when read.
 * Decoding relies on nlohmann's throwing accessors, and DecodeReply catches any std::exception
 * from decodeMenu, decodeItem and integerOf and turns it into one "control: bad reply" error.
 */
#include "control/protocol.h"

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/quote.h"

namespace vntl::control {

namespace {

using nlohmann::ordered_json;

// A status with no row here is written as "" by nameOf and refused as unknown by DecodeReply, so
// each ControlStatus needs one.
constexpr std::pair<ControlStatus, const char*> kStatusNames[] = {
    {ControlStatus::kMenu, "menu"},         {ControlStatus::kClicked, "clicked"},
    {ControlStatus::kBusy, "busy"},         {ControlStatus::kNotFound, "not_found"},
    {ControlStatus::kHidden, "hidden"},     {ControlStatus::kDisabled, "disabled"},
    {ControlStatus::kSubmenu, "submenu"},   {ControlStatus::kBadRequest, "bad_request"},
    {ControlStatus::kTooLong, "too_long"},  {ControlStatus::kTooMany, "too_many"},
};

constexpr std::pair<toolkit::ItemKind, const char*> kKindNames[] = {
    {toolkit::ItemKind::kItem, "item"},
    {toolkit::ItemKind::kCheck, "check"},
    {toolkit::ItemKind::kSeparator, "separator"},
};

// The name of a value in one of the tables above, and back.
template <typename T, size_t N>
const char* nameOf(const std::pair<T, const char*> (&table)[N], T value) {
  for (const auto& [v, name] : table) {
    if (v == value) return name;
  }
  return "";
}

template <typename T, size_t N>
bool valueOf(const std::pair<T, const char*> (&table)[N], std::string_view name, T* out) {
  for (const auto& [v, n] : table) {
    // The comma expression stores the match and then yields true; out is left untouched when no
    // name matches.
    if (name == n) return *out = v, true;
  }
  return false;
}

// Titles come from configuration and may hold anything; invalid UTF-8 is
// replaced rather than refused so that the menu can always be shown.
std::string line(const ordered_json& j) {
  // An indent of -1 gives compact output with no newlines inside, so the object stays on one line
  // and the added "\n" ends it.
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

ordered_json encodeItem(const toolkit::ItemView& item) {
  ordered_json children = ordered_json::array();
  for (const toolkit::ItemView& child : item.children) children.push_back(encodeItem(child));
  return {{"id", item.id},           {"kind", nameOf(kKindNames, item.kind)},
          {"title", item.title},     {"tooltip", item.tooltip},
          {"checked", item.checked}, {"disabled", item.disabled},
          {"hidden", item.hidden},   {"children", std::move(children)}};
}

// A JSON integer that fits T. nlohmann converts a fraction or an
// out-of-range number without complaint (and out of range, with undefined
// behaviour), so the type and range are checked here.
template <typename T>
T integerOf(const ordered_json& j) {
  // Each branch checks the stored JSON type before converting: 3.5 matches neither and throws, and
  // -1 asked for as uint64_t is a signed integer that fails in_range, so it throws too.
  if (j.is_number_unsigned() && std::in_range<T>(j.get<uint64_t>())) return static_cast<T>(j.get<uint64_t>());
  if (j.is_number_integer() && !j.is_number_unsigned() && std::in_range<T>(j.get<int64_t>())) {
    return static_cast<T>(j.get<int64_t>());
  }
  throw std::invalid_argument("not an integer in range");
}

// decodeItem and decodeMenu throw nlohmann's type errors on a malformed
// reply; DecodeReply turns them into an Error.
toolkit::ItemView decodeItem(const ordered_json& j) {
  toolkit::ItemView item;
  item.id = integerOf<int>(j.at("id"));
  // Only names from kKindNames are accepted; any other string throws and becomes a bad reply.
  if (!valueOf(kKindNames, j.at("kind").get<std::string>(), &item.kind)) {
    throw std::invalid_argument("unknown kind");
  }
  item.title = j.at("title").get<std::string>();
  item.tooltip = j.at("tooltip").get<std::string>();
  item.checked = j.at("checked").get<bool>();
  item.disabled = j.at("disabled").get<bool>();
  item.hidden = j.at("hidden").get<bool>();
  // Children are decoded recursively and appended in the order sent, so the tree keeps its order.
  for (const ordered_json& child : j.at("children")) item.children.push_back(decodeItem(child));
  return item;
}

toolkit::MenuView decodeMenu(const ordered_json& j) {
  toolkit::MenuView menu;
  menu.revision = integerOf<uint64_t>(j.at("revision"));
  menu.title = j.at("title").get<std::string>();
  menu.tooltip = j.at("tooltip").get<std::string>();
  menu.iconLabel = j.at("icon").get<std::string>();
  for (const ordered_json& item : j.at("items")) menu.items.push_back(decodeItem(item));
  return menu;
}

}  // namespace

Result<ControlRequest> ParseRequest(std::string_view text) {
  // Only one trailing "\r" is dropped, so "menu\r" is read as "menu".
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text == "menu") return ControlRequest{ControlRequest::kMenu, ""};
  // The size check keeps "click " with an empty path out; the path keeps everything after the
  // first space, so "click  a" gives the path " a".
  if (text.starts_with("click ") && text.size() > 6) {
    return ControlRequest{ControlRequest::kClick, std::string(text.substr(6))};
  }
  if (text == "click" || text == "click ") return Fail("click needs an entry path");
  // Only the first 64 bytes are quoted, so the reply stays short even for a line near
  // kMaxRequestLine.
  return Fail("unknown request " + common::Quote(text.substr(0, 64)) + "; send \"menu\" or \"click PATH\"");
}

std::string ClickRequest(std::string_view path) { return "click " + std::string(path) + "\n"; }

std::string EncodeMenuReply(const toolkit::MenuView& menu) {
  ordered_json items = ordered_json::array();
  for (const toolkit::ItemView& item : menu.items) items.push_back(encodeItem(item));
  ordered_json m = {{"revision", menu.revision}, {"title", menu.title},  {"tooltip", menu.tooltip},
                    {"icon", menu.iconLabel},    {"items", std::move(items)}};
  return line({{"status", "menu"}, {"menu", std::move(m)}});
}

std::string EncodeReply(ControlStatus status, std::string_view message) {
  ordered_json j = {{"status", nameOf(kStatusNames, status)}};
  // An empty message adds no "error" key, and DecodeReply then reads the message as "" through
  // value's default.
  if (!message.empty()) j["error"] = message;
  return line(j);
}

Result<ControlReply> DecodeReply(std::string_view text) {
  // With exceptions off, a parse failure gives a discarded value instead of throwing, which the
  // next line checks.
  ordered_json j = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return Fail("control: bad reply: not a JSON object");
  ControlReply reply;
  try {
    if (!valueOf(kStatusNames, j.at("status").get<std::string>(), &reply.status)) {
      return Fail("control: bad reply: unknown status " + j.at("status").dump());
    }
    reply.message = j.value("error", "");
    // The menu is only read for kMenu; any other status leaves reply.menu default-constructed.
    if (reply.status == ControlStatus::kMenu) reply.menu = decodeMenu(j.at("menu"));
  } catch (const std::exception& e) {
    return Fail(std::string("control: bad reply: ") + e.what());
  }
  return reply;
}

std::string ClickRefusal(ControlStatus status, std::string_view path) {
  const std::string quoted = common::Quote(path);
  switch (status) {
    case ControlStatus::kBusy:
      return quoted + " is busy with an earlier click; this click was discarded";
    case ControlStatus::kNotFound:
      return "no such entry: " + quoted;
    case ControlStatus::kHidden:
      return quoted + " is hidden";
    case ControlStatus::kDisabled:
      return quoted + " is disabled";
    case ControlStatus::kSubmenu:
      return quoted + " opens a submenu; click one of its entries";
    // kClicked and statuses that do not concern an entry get an empty text, which EncodeReply
    // leaves out of the reply.
    default:
      return "";
  }
}

}  // namespace vntl::control
