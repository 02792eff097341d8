/*
 * Reads a status item and its menu the way a host would, over its own sd-bus connection opened
 * from an address. Property readers go through getProperty and decode the value by hand; GetLayout
 * and GroupPropertyIds build their calls explicitly because the arguments hold arrays, and
 * recursive read helpers turn the dbusmenu layout into LayoutNode trees. Signals are gathered by
 * WatchSignals into a queue that fills only while the bus is processed, which NextSignal does
 * until a matching member shows up or the time bound passes. Method calls here wait for their
 * replies.
 */
#include "toolkit/desktop/test_bus_client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "common/quote.h"
#include "toolkit/desktop/menu_export.h"
#include "toolkit/desktop/status_item.h"

namespace vntl::toolkit::desktop {
namespace {

// Counted afresh for each NextSignal call, not across calls.
constexpr auto kWaitBound = std::chrono::seconds(20);

// Strings are quoted through common::Quote, booleans print as true or false, and anything else is
// read as the int32 alternative.
std::string valueText(const PropertyValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return common::Quote(*s);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  return std::to_string(std::get<int32_t>(value));
}

// Depth-first: a node's line comes before its children's, each level two spaces deeper, so the
// root has no indent and a grandchild four.
void layoutLines(const LayoutNode& node, int depth, std::string& out) {
  out += std::string(static_cast<size_t>(depth) * 2, ' ') + std::to_string(node.id);
  for (const Property& p : node.properties) out += fmt::format(" {}={}", p.name, valueText(p.value));
  out += '\n';
  for (const LayoutNode& child : node.children) layoutLines(child, depth + 1, out);
}

// One variant of type s, b or i; other types are skipped and read as "".
int readValue(sd_bus_message* m, PropertyValue& value) {
  const char* contents = nullptr;
  // Peeking yields the variant's inner signature, which enter_container needs to open it.
  int r = sd_bus_message_peek_type(m, nullptr, &contents);
  if (r < 0 || (r = sd_bus_message_enter_container(m, 'v', contents)) < 0) return r;
  const std::string type = contents;
  if (type == "s") {
    const char* s = nullptr;
    r = sd_bus_message_read(m, "s", &s);
    // A failed read still sets an empty string; the error is returned below.
    value = std::string(r >= 0 ? s : "");
  } else if (type == "b") {
    int b = 0;
    r = sd_bus_message_read(m, "b", &b);
    value = b != 0;
  } else if (type == "i") {
    int32_t i = 0;
    r = sd_bus_message_read(m, "i", &i);
    value = i;
  } else {
    // Unknown types are skipped so the cursor moves on to the next dictionary entry.
    r = sd_bus_message_skip(m, contents);
    value = std::string();
  }
  // The variant is exited only after a successful read; an error returns with it still open.
  return r < 0 ? r : sd_bus_message_exit_container(m);
}

int readProperties(sd_bus_message* m, std::vector<Property>& props) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  // enter_container returns 0 when no entries remain, ending the loop; a negative value ends it
  // with the error returned below.
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    Property p;
    if ((r = sd_bus_message_read(m, "s", &name)) < 0 || (r = readValue(m, p.value)) < 0) return r;
    p.name = name;
    props.push_back(std::move(p));
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  return r < 0 ? r : sd_bus_message_exit_container(m);
}

int readLayout(sd_bus_message* m, LayoutNode& node) {
  // A node is an (ia{sv}av) struct whose children are variants holding the same struct, hence the
  // recursion.
  int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
  if (r < 0 || (r = sd_bus_message_read(m, "i", &node.id)) < 0 || (r = readProperties(m, node.properties)) < 0 ||
      (r = sd_bus_message_enter_container(m, 'a', "v")) < 0) {
    return r;
  }
  while ((r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
    LayoutNode child;
    if ((r = readLayout(m, child)) < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    node.children.push_back(std::move(child));
  }
  // Closes the children array, then the node's struct.
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  return sd_bus_message_exit_container(m);
}

int readPixmaps(sd_bus_message* m, std::vector<Pixmap>& pixmaps) {
  int r = sd_bus_message_enter_container(m, 'a', "(iiay)");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'r', "iiay")) > 0) {
    Pixmap p;
    const void* data = nullptr;
    size_t size = 0;
    if ((r = sd_bus_message_read(m, "ii", &p.width, &p.height)) < 0 ||
        (r = sd_bus_message_read_array(m, 'y', &data, &size)) < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
      return r;
    }
    // The read_array pointer refers into the reply, so the bytes are copied before the caller
    // frees it.
    p.argb.assign(static_cast<const char*>(data), size);
    pixmaps.push_back(std::move(p));
  }
  return r < 0 ? r : sd_bus_message_exit_container(m);
}

}  // namespace

std::string LayoutText(const LayoutNode& node) {
  std::string out;
  layoutLines(node, 0, out);
  return out;
}

BusClient::BusClient(const std::string& address) {
  Result<BusPtr> bus = OpenBus(address);
  if (!bus) {
    fmt::print(stderr, "bus client: {}\n", bus.error());
    std::abort();
  }
  bus_ = std::move(*bus);
}

bool BusClient::NameHasOwner(const std::string& name) {
  ScopedBusError error;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", error.get(), &reply, "s", name.c_str());
  MessagePtr owned(reply);
  int has = 0;
  // Any failure, of the call or of reading its reply, counts as no owner.
  return r >= 0 && sd_bus_message_read(reply, "b", &has) >= 0 && has != 0;
}

Result<MessagePtr> BusClient::getProperty(const std::string& service, const char* path, const char* interface,
                                          const char* property, const char* type) {
  ScopedBusError error;
  sd_bus_message* reply = nullptr;
  // type is the property's signature; on success the reply is positioned inside the variant, so
  // callers read the value directly.
  int r = sd_bus_get_property(bus_.get(), service.c_str(), path, interface, property, error.get(), &reply, type);
  MessagePtr owned(reply);
  if (r < 0) return std::unexpected(CallError(fmt::format("get {}", property), *error));
  return owned;
}

Result<std::string> BusClient::itemText(const std::string& service, const char* property, const char* type) {
  auto reply = getProperty(service, StatusItem::kPath, StatusItem::kInterface, property, type);
  if (!reply) return std::unexpected(reply.error());
  const char* s = nullptr;
  // type[0] is 's' or 'o'; both read as a C string pointing into the reply, copied into a
  // std::string before the reply is freed.
  if (int r = sd_bus_message_read_basic(reply->get(), type[0], &s); r < 0) return std::unexpected(BusError("read", r));
  return std::string(s);
}

Result<std::string> BusClient::ItemString(const std::string& service, const char* property) {
  return itemText(service, property, "s");
}

Result<std::string> BusClient::ItemPath(const std::string& service, const char* property) {
  return itemText(service, property, "o");
}

Result<bool> BusClient::ItemBool(const std::string& service, const char* property) {
  auto reply = getProperty(service, StatusItem::kPath, StatusItem::kInterface, property, "b");
  if (!reply) return std::unexpected(reply.error());
  int b = 0;
  if (int r = sd_bus_message_read(reply->get(), "b", &b); r < 0) return std::unexpected(BusError("read", r));
  return b != 0;
}

Result<std::vector<Pixmap>> BusClient::ItemPixmaps(const std::string& service, const char* property) {
  auto reply = getProperty(service, StatusItem::kPath, StatusItem::kInterface, property, "a(iiay)");
  if (!reply) return std::unexpected(reply.error());
  std::vector<Pixmap> pixmaps;
  if (int r = readPixmaps(reply->get(), pixmaps); r < 0) return std::unexpected(BusError("read", r));
  return pixmaps;
}

Result<std::pair<std::string, std::string>> BusClient::ItemToolTip(const std::string& service) {
  auto reply = getProperty(service, StatusItem::kPath, StatusItem::kInterface, "ToolTip", "(sa(iiay)ss)");
  if (!reply) return std::unexpected(reply.error());
  sd_bus_message* m = reply->get();
  const char* title = nullptr;
  const char* text = nullptr;
  int r = sd_bus_message_enter_container(m, 'r', "sa(iiay)ss");
  // Skips the icon name and pixmaps to reach the title and description.
  if (r < 0 || (r = sd_bus_message_skip(m, "sa(iiay)")) < 0 || (r = sd_bus_message_read(m, "ss", &title, &text)) < 0) {
    return std::unexpected(BusError("read", r));
  }
  return std::pair<std::string, std::string>(title, text);
}

Result<BusClient::Layout> BusClient::GetLayout(const std::string& service, int parent, int depth,
                                               const std::vector<std::string>& names) {
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus_.get(), &call, service.c_str(), MenuExport::kPath,
                                         MenuExport::kInterface, "GetLayout");
  MessagePtr owned(call);
  // Arguments are the parent id and the recursion depth, -1 by default, then the property names.
  if (r < 0 || (r = sd_bus_message_append(call, "ii", parent, depth)) < 0) return std::unexpected(BusError("call", r));
  if ((r = sd_bus_message_open_container(call, 'a', "s")) < 0) return std::unexpected(BusError("call", r));
  for (const std::string& name : names) sd_bus_message_append(call, "s", name.c_str());
  sd_bus_message_close_container(call);

  ScopedBusError error;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call(bus_.get(), call, 0, error.get(), &reply);
  MessagePtr ownedReply(reply);
  if (r < 0) return std::unexpected(CallError("GetLayout", *error));
  Layout layout;
  // The reply is the layout revision followed by the root node struct.
  if ((r = sd_bus_message_read(reply, "u", &layout.revision)) < 0 || (r = readLayout(reply, layout.root)) < 0) {
    return std::unexpected(BusError("read", r));
  }
  return layout;
}

Result<void> BusClient::Event(const std::string& service, int id, const char* eventId) {
  ScopedBusError error;
  int r = sd_bus_call_method(bus_.get(), service.c_str(), MenuExport::kPath, MenuExport::kInterface, "Event",
                             error.get(), nullptr, "isvu", id, eventId, "s", "", 0u);
  if (r < 0) return std::unexpected(CallError("Event", *error));
  return {};
}

Result<std::vector<int>> BusClient::GroupPropertyIds(const std::string& service, const std::vector<int32_t>& ids) {
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus_.get(), &call, service.c_str(), MenuExport::kPath,
                                         MenuExport::kInterface, "GetGroupProperties");
  MessagePtr owned(call);
  // The ids go in as raw int32 bytes, followed by an empty array of property names.
  if (r < 0 || (r = sd_bus_message_append_array(call, 'i', ids.data(), ids.size() * sizeof(int32_t))) < 0 ||
      (r = sd_bus_message_append(call, "as", 0)) < 0) {
    return std::unexpected(BusError("call", r));
  }
  ScopedBusError error;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call(bus_.get(), call, 0, error.get(), &reply);
  MessagePtr ownedReply(reply);
  if (r < 0) return std::unexpected(CallError("GetGroupProperties", *error));
  std::vector<int> out;
  if ((r = sd_bus_message_enter_container(reply, 'a', "(ia{sv})")) < 0) return std::unexpected(BusError("read", r));
  // Only the ids are kept, in reply order; each entry's property dictionary is skipped.
  while ((r = sd_bus_message_enter_container(reply, 'r', "ia{sv}")) > 0) {
    int32_t id = 0;
    if ((r = sd_bus_message_read(reply, "i", &id)) < 0 || (r = sd_bus_message_skip(reply, "a{sv}")) < 0 ||
        (r = sd_bus_message_exit_container(reply)) < 0) {
      return std::unexpected(BusError("read", r));
    }
    out.push_back(id);
  }
  // Here r is 0 once the entries run out, or negative on a read error.
  if (r < 0) return std::unexpected(BusError("read", r));
  return out;
}

void BusClient::WatchSignals(const std::string& service) {
  // Signals carry the sender's unique name, so the match names that.
  ScopedBusError error;
  sd_bus_message* reply = nullptr;
  const char* owner = nullptr;
  int r = sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", error.get(), &reply, "s", service.c_str());
  MessagePtr owned(reply);
  sd_bus_slot* slot = nullptr;
  if (r < 0 || sd_bus_message_read(reply, "s", &owner) < 0 ||
      sd_bus_match_signal(bus_.get(), &slot, owner, nullptr, nullptr, nullptr, onSignal, this) < 0) {
    fmt::print(stderr, "bus client: cannot watch signals of {}\n", service);
    std::abort();
  }
  // The slot is kept so the match lasts as long as the client.
  matches_.emplace_back(slot);
}

int BusClient::onSignal(sd_bus_message* m, void* self, sd_bus_error*) {
  auto& client = *static_cast<BusClient*>(self);
  // The added reference keeps the message alive after the callback returns; the deque keeps
  // arrival order.
  client.signals_.push_back({sd_bus_message_get_member(m), MessagePtr(sd_bus_message_ref(m))});
  return 0;
}

Result<Signal> BusClient::NextSignal(const std::string& member) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (true) {
    // Queued signals are checked first, so one collected by an earlier NextSignal for another
    // member is still found.
    for (auto it = signals_.begin(); it != signals_.end(); ++it) {
      if (it->member != member) continue;
      Signal s = std::move(*it);
      signals_.erase(it);
      return s;
    }
    // A positive return means a message was handled and more may be pending, so the queue is
    // rescanned before any wait.
    int r = sd_bus_process(bus_.get(), nullptr);
    if (r < 0) return std::unexpected(BusError("process", r));
    if (r > 0) continue;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return Failf("no {} signal", member);
    // Sleeps until traffic arrives or the remaining time runs out, then loops; with 5 s left the
    // wait is at most 5,000,000 microseconds.
    sd_bus_wait(bus_.get(), std::chrono::duration_cast<std::chrono::microseconds>(left).count());
  }
}

}  // namespace vntl::toolkit::desktop
