/*
 * Serves the Menu over the dbusmenu interface. Each method handler takes a fresh snapshot through
 * menu_.View() and places the top-level entries under a root with id 0. It then answers from that
 * tree, so a reply shows the menu as it was at the call. Attach registers the vtable at kPath and
 * keeps the bus, which the Emit methods later use for LayoutUpdated and ItemsPropertiesUpdated.
 * Clicks from Event and EventGroup go through click(), and id lists from clients are bounded
 * before they are copied.
 */
#include "toolkit/desktop/menu_export.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "toolkit/desktop/menu_properties.h"
#include "toolkit/desktop/message_writer.h"

namespace vntl::toolkit::desktop {
namespace {

// The version of the dbusmenu protocol spoken here.
constexpr uint32_t kProtocolVersion = 3;

// Hosts ask for the entries they show, a few dozen at most; a request for
// more is refused rather than read into a set of millions.
constexpr size_t kMaxRequestIds = 4096;

// self is the userdata pointer Attach handed to AddObject, so it is this MenuExport.
MenuExport& exportOf(void* self) { return *static_cast<MenuExport*>(self); }

// The root (id 0) holds the top level; it is never shown itself.
toolkit::ItemView rootOf(toolkit::MenuView& view) {
  // The view's items are moved, not copied, so view.items is left empty afterwards; callers read
  // view.revision separately, which the move does not touch.
  toolkit::ItemView root;
  root.children = std::move(view.items);
  return root;
}

// Walks depth-first, parents before their children, and leaves the root itself out: for buildMenu
// this yields ids 1 through 12 in order, twelve nodes.
void collect(const toolkit::ItemView& node, std::vector<const toolkit::ItemView*>& out) {
  for (const toolkit::ItemView& child : node.children) {
    out.push_back(&child);
    collect(child, out);
  }
}

// Depth-first search that also matches the node passed in, so id 0 finds the root; the pointer
// stays valid only while that root tree lives.
const toolkit::ItemView* find(const toolkit::ItemView& node, int id) {
  if (node.id == id) return &node;
  for (const toolkit::ItemView& child : node.children) {
    if (const toolkit::ItemView* found = find(child, id)) return found;
  }
  return nullptr;
}

// The root takes RootProperties, not ItemProperties, so it reports only what a container needs,
// such as children-display.
std::vector<Property> propertiesOf(const toolkit::ItemView& node) {
  return node.id == 0 ? RootProperties() : ItemProperties(node);
}

void writeProperties(MessageWriter& w, const std::vector<Property>& props) {
  w.Open('a', "{sv}");
  for (const Property& p : props) w.Entry(p);
  w.Close();
}

// One layout node (ia{sv}av), its children down to depth levels (-1: all).
void writeLayout(MessageWriter& w, const toolkit::ItemView& node, int depth, std::span<const std::string> names) {
  // Depth counts down per level and -1 stays -1: GetLayout(8, 1) writes 8, then 9 and 10 with
  // empty child arrays, because their depth is 0. Each child is wrapped in a variant, as the av
  // signature requires.
  w.Open('r', "ia{sv}av").Int(node.id);
  writeProperties(w, Only(propertiesOf(node), names));
  w.Open('a', "v");
  if (depth != 0) {
    for (const toolkit::ItemView& child : node.children) {
      w.Open('v', "(ia{sv}av)");
      writeLayout(w, child, depth < 0 ? -1 : depth - 1, names);
      w.Close();
    }
  }
  w.Close().Close();
}

// Reads an "as" argument.
int readNames(sd_bus_message* m, std::vector<std::string>& names) {
  char** strv = nullptr;
  int r = sd_bus_message_read_strv(m, &strv);
  if (r < 0) return r;
  // Each string is copied and then freed, and then the array itself is freed; a null array reads
  // as no names.
  for (char** s = strv; s != nullptr && *s != nullptr; ++s) {
    names.emplace_back(*s);
    free(*s);
  }
  free(strv);
  return 0;
}

// Reads an "ai" argument of at most kMaxRequestIds ids; a longer one is
// refused before anything is copied.
int readIds(sd_bus_message* m, std::vector<int>& ids, sd_bus_error* error) {
  const void* data = nullptr;
  size_t size = 0;
  // The array is read in place, and size is in bytes. Two million ids give 8,000,000 bytes, count
  // 2,000,000 > 4096, and a LimitsExceeded error is returned before any id is copied.
  int r = sd_bus_message_read_array(m, 'i', &data, &size);
  if (r < 0) return r;
  const size_t count = size / sizeof(int32_t);
  if (count > kMaxRequestIds) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_LIMITS_EXCEEDED, "too many menu item ids: %zu, at most %zu", count,
                             kMaxRequestIds);
  }
  const auto* p = static_cast<const int32_t*>(data);
  ids.assign(p, p + count);
  return 0;
}

// Replies with one "ai" per list.
int replyIdLists(sd_bus_message* call, std::initializer_list<const std::vector<int32_t>*> lists) {
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  // owned holds the reply, so every early return frees it; sd_bus_send with no bus uses the bus
  // the message belongs to.
  MessagePtr owned(reply);
  for (const std::vector<int32_t>* ids : lists) {
    r = sd_bus_message_append_array(reply, 'i', ids->data(), ids->size() * sizeof(int32_t));
    if (r < 0) return r;
  }
  return sd_bus_send(nullptr, reply, nullptr);
}

int unknownId(sd_bus_error* error, int id) {
  return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item with id %d", id);
}

int getVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "u", kProtocolVersion);
}

int getTextDirection(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                     sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "ltr");
}

int getStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "normal");
}

int getIconThemePath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                     sd_bus_error*) {
  // An empty string array: no extra icon theme path.
  return sd_bus_message_append(reply, "as", 0);
}

}  // namespace

// GetLayout(parentId, recursionDepth, propertyNames) -> (revision, layout)
int MenuExport::getLayout(sd_bus_message* m, void* self, sd_bus_error* error) {
  int32_t parent = 0;
  // -1 is the fallback depth (all levels), kept if reading the arguments fails partway.
  int32_t depth = -1;
  std::vector<std::string> names;
  int r = sd_bus_message_read(m, "ii", &parent, &depth);
  if (r < 0 || (r = readNames(m, names)) < 0) return r;

  toolkit::MenuView view = exportOf(self).menu_.View();
  const uint64_t revision = view.revision;
  const toolkit::ItemView root = rootOf(view);
  const toolkit::ItemView* node = find(root, parent);
  if (node == nullptr) return unknownId(error, parent);

  sd_bus_message* reply = nullptr;
  if ((r = sd_bus_message_new_method_return(m, &reply)) < 0) return r;
  MessagePtr owned(reply);
  MessageWriter w(reply);
  // The 64-bit revision is cut to the protocol's 32-bit u; LayoutUpdated uses the same cast, so
  // both report the same number.
  w.Uint(static_cast<uint32_t>(revision));
  writeLayout(w, *node, depth, names);
  if (w.result() < 0) return w.result();
  return sd_bus_send(nullptr, reply, nullptr);
}

// GetGroupProperties(ids, propertyNames) -> a(ia{sv}); no ids means all.
// Each known id is answered once, in menu order, so the reply stays the
// size of the menu whatever the request holds.
int MenuExport::getGroupProperties(sd_bus_message* m, void* self, sd_bus_error* error) {
  std::vector<int> ids;
  std::vector<std::string> names;
  // A refused id list sets error and returns negative here, so sd-bus sends that error instead of
  // a reply.
  int r = readIds(m, ids, error);
  if (r < 0 || (r = readNames(m, names)) < 0) return r;

  toolkit::MenuView view = exportOf(self).menu_.View();
  const toolkit::ItemView root = rootOf(view);
  std::vector<const toolkit::ItemView*> nodes;
  collect(root, nodes);
  // Filtering the menu's own nodes, rather than looking up each request id, folds duplicates and
  // drops unknown ids: {3, 1, 3, 3, 99, 1} answers 1 then 3. The root never appears, since collect
  // leaves it out.
  if (!ids.empty()) {
    const std::set<int> wanted(ids.begin(), ids.end());
    std::erase_if(nodes, [&](const toolkit::ItemView* n) { return !wanted.contains(n->id); });
  }

  sd_bus_message* reply = nullptr;
  if ((r = sd_bus_message_new_method_return(m, &reply)) < 0) return r;
  MessagePtr owned(reply);
  MessageWriter w(reply);
  w.Open('a', "(ia{sv})");
  for (const toolkit::ItemView* n : nodes) {
    w.Open('r', "ia{sv}").Int(n->id);
    writeProperties(w, Only(propertiesOf(*n), names));
    w.Close();
  }
  w.Close();
  if (w.result() < 0) return w.result();
  return sd_bus_send(nullptr, reply, nullptr);
}

// GetProperty(id, name) -> v
int MenuExport::getProperty(sd_bus_message* m, void* self, sd_bus_error* error) {
  int32_t id = 0;
  const char* name = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &name);
  if (r < 0) return r;
  toolkit::MenuView view = exportOf(self).menu_.View();
  const toolkit::ItemView root = rootOf(view);
  const toolkit::ItemView* node = find(root, id);
  if (node == nullptr) return unknownId(error, id);
  // The first property with the asked-for name is returned; a known id without that property gets
  // an InvalidArgs error.
  for (const Property& p : propertiesOf(*node)) {
    if (p.name != name) continue;
    sd_bus_message* reply = nullptr;
    if ((r = sd_bus_message_new_method_return(m, &reply)) < 0) return r;
    MessagePtr owned(reply);
    MessageWriter w(reply);
    w.Variant(p.value);
    if (w.result() < 0) return w.result();
    return sd_bus_send(nullptr, reply, nullptr);
  }
  return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "menu item %d has no property %s", id, name);
}

bool MenuExport::click(int id) {
  // Ids 0 and below are never entries, so clicking the root or a negative id reports an unknown
  // id.
  toolkit::Item* item = id > 0 ? menu_.Find(id) : nullptr;
  if (item == nullptr) return false;
  const toolkit::ItemView view = item->View();
  // A disabled or hidden entry still counts as known, so the caller replies with success, but
  // nothing reaches its click task.
  if (!view.disabled && !view.hidden) item->clicks().Deliver();
  return true;
}

// Event(id, eventId, data, timestamp): only "clicked" means anything here;
// "opened", "closed" and "hovered" are taken and ignored.
int MenuExport::event(sd_bus_message* m, void* self, sd_bus_error* error) {
  int32_t id = 0;
  const char* eventId = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &eventId);
  // The event's data and timestamp are skipped unread; only the id and the event name matter.
  if (r < 0 || (r = sd_bus_message_skip(m, "vu")) < 0) return r;
  if (std::string_view(eventId) == "clicked") {
    if (!exportOf(self).click(id)) return unknownId(error, id);
  } else if (id != 0 && exportOf(self).menu_.Find(id) == nullptr) {
    return unknownId(error, id);
  }
  return sd_bus_reply_method_return(m, "");
}

// EventGroup(a(isvu)) -> idErrors; fails only when no id was known.
int MenuExport::eventGroup(sd_bus_message* m, void* self, sd_bus_error* error) {
  int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
  if (r < 0) return r;
  std::vector<int32_t> unknown;
  int count = 0;
  // Every entry is read fully, even after an unknown id, so that the container can be closed and
  // the remaining events still handled.
  while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
    int32_t id = 0;
    const char* eventId = nullptr;
    if ((r = sd_bus_message_read(m, "is", &id, &eventId)) < 0 || (r = sd_bus_message_skip(m, "vu")) < 0 ||
        (r = sd_bus_message_exit_container(m)) < 0) {
      return r;
    }
    ++count;
    const bool known = std::string_view(eventId) == "clicked" ? exportOf(self).click(id)
                                                               : id == 0 || exportOf(self).menu_.Find(id) != nullptr;
    if (!known) unknown.push_back(id);
  }
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  // Only a group where every id is unknown fails, naming the first one: events for 5 and 99 reply
  // [99], while 98 and 99 alone give an error for 98. An empty group replies with an empty list.
  if (count > 0 && static_cast<int>(unknown.size()) == count) return unknownId(error, unknown.front());
  return replyIdLists(m, {&unknown});
}

// AboutToShow(id) -> needUpdate: the layout is always current, so never.
int MenuExport::aboutToShow(sd_bus_message* m, void* self, sd_bus_error* error) {
  int32_t id = 0;
  int r = sd_bus_message_read(m, "i", &id);
  if (r < 0) return r;
  // The reply is always false, because the snapshot served by GetLayout is taken at each call.
  if (id != 0 && exportOf(self).menu_.Find(id) == nullptr) return unknownId(error, id);
  return sd_bus_reply_method_return(m, "b", 0);
}

// AboutToShowGroup(ids) -> (updatesNeeded, idErrors)
int MenuExport::aboutToShowGroup(sd_bus_message* m, void* self, sd_bus_error* error) {
  std::vector<int> ids;
  int r = readIds(m, ids, error);
  if (r < 0) return r;
  std::vector<int32_t> unknown;
  for (int id : ids) {
    if (id != 0 && exportOf(self).menu_.Find(id) == nullptr) unknown.push_back(id);
  }
  // updatesNeeded is always empty, for the same reason as in AboutToShow; only the unknown ids are
  // listed.
  const std::vector<int32_t> none;
  return replyIdLists(m, {&none, &unknown});
}

Result<void> MenuExport::Attach(sd_bus* bus) {
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Version", "u", getVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("TextDirection", "s", getTextDirection, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Status", "s", getStatus, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconThemePath", "as", getIconThemePath, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", getLayout, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", getGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("GetProperty", "is", "v", getProperty, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Event", "isvu", "", event, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", eventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("AboutToShow", "i", "b", aboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", aboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
      SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
      SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
      SD_BUS_VTABLE_END,
  };
  // this becomes the userdata of every handler in the vtable; the returned slot keeps the object
  // registered for as long as slot_ holds it.
  Result<SlotPtr> slot = AddObject(bus, kPath, kInterface, vtable, this, "export menu");
  if (!slot) return std::unexpected(slot.error());
  slot_ = std::move(*slot);
  // The Emit methods send on this bus, so they are meant to be called after Attach has succeeded.
  bus_ = bus;
  return {};
}

void MenuExport::EmitLayoutUpdated(uint64_t revision, int parent) {
  // The send result is not checked; hosts that miss the signal still get the current layout from
  // their next GetLayout.
  sd_bus_emit_signal(bus_, kPath, kInterface, "LayoutUpdated", "ui", static_cast<uint32_t>(revision),
                     static_cast<int32_t>(parent));
}

void MenuExport::EmitItemsUpdated(std::span<const int> ids) {
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_signal(bus_, &m, kPath, kInterface, "ItemsPropertiesUpdated") < 0) return;
  MessagePtr owned(m);
  MessageWriter w(m);
  w.Open('a', "(ia{sv})");
  for (int id : ids) {
    // An id for which ItemOf gives back id 0 is left out of the signal, so only entries it
    // resolves are sent.
    const toolkit::ItemView item = menu_.ItemOf(id);
    if (item.id == 0) continue;
    w.Open('r', "ia{sv}").Int(id);
    writeProperties(w, ItemProperties(item));
    w.Close();
  }
  // Every property is always sent, so none is ever removed.
  w.Close().Open('a', "(ias)").Close();
  // If any write failed, the signal is dropped whole rather than sent half built.
  if (w.result() >= 0) sd_bus_send(bus_, m, nullptr);
}

}  // namespace vntl::toolkit::desktop
