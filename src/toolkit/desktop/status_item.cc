/*
 * Exports a Menu as a status notifier item over sd-bus. Attach decodes the icon, then registers a
 * static vtable whose getters reach the StatusItem through userdata and answer either from cached
 * fields (status_, pixmaps_, id_) or from the Menu's current view. Only loadIcon refreshes the
 * cached icon state, so a new Menu icon needs IconChanged; TitleChanged and TooltipChanged only
 * emit signals, because those getters read the Menu on each request. Unused properties answer with
 * empty strings, zero or empty pixmap arrays, and three of the four methods just reply empty.
 */
#include "toolkit/desktop/status_item.h"

#include <chrono>
#include <cstdio>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "toolkit/desktop/menu_export.h"
#include "toolkit/desktop/message_writer.h"

namespace vntl::toolkit::desktop {
namespace {

// Valid only while slot_ keeps the object exported with this as userdata.
StatusItem& itemOf(void* self) { return *static_cast<StatusItem*>(self); }

// Writes an array of (width, height, ARGB bytes) structs; an empty span yields an empty array. The
// chained writes are checked once, through result() at the end.
int writePixmaps(sd_bus_message* reply, std::span<const Pixmap> pixmaps) {
  MessageWriter w(reply);
  w.Open('a', "(iiay)");
  for (const Pixmap& p : pixmaps) w.Open('r', "iiay").Int(p.width).Int(p.height).Bytes(p.argb).Close();
  return w.Close().result();
}

// Shared by every string property the item leaves empty: theme path, icon names, attention movie
// and label guide.
int getEmptyText(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "");
}

int getNoPixmaps(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return writePixmaps(reply, {});
}

int getCategory(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "ApplicationStatus");
}

int getWindowId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "i", 0);
}

int getItemIsMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 1);
}

// Points hosts at the object path where MenuExport serves the menu.
int getMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "o", MenuExport::kPath);
}

// SecondaryActivate, ContextMenu and Scroll: the item is only a menu
// (ItemIsMenu), which hosts open themselves, so there is nothing to do.
int ignore(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

}  // namespace

StatusItem::StatusItem(toolkit::Menu& menu, std::string id) : menu_(menu), id_(std::move(id)) {}

// Hosts that honour ItemIsMenu open the menu on a left click themselves;
// one that sends Activate instead (LXQt's panel does) opens it only with
// the right button, and the item has no way to open the host's menu. A
// notification says so, at most once a minute, instead of nothing at all.
int StatusItem::activate(sd_bus_message* m, void* self, sd_bus_error*) {
  StatusItem& item = itemOf(self);
  const auto now = std::chrono::steady_clock::now();
  // The first Activate always sends a hint; later ones within a minute get only the empty reply.
  // With clicks at 0 s, 30 s and 61 s, hints go out at 0 s and 61 s.
  if (!item.lastHint_ || now - *item.lastHint_ >= std::chrono::minutes(1)) {
    item.lastHint_ = now;
    // No slot and no callback: the reply is not awaited and a failure to queue is ignored, so
    // Activate is answered either way. The last three arguments are an empty actions array, an
    // empty hints dictionary and timeout -1, the server's default.
    sd_bus_call_method_async(sd_bus_message_get_bus(m), nullptr, "org.freedesktop.Notifications",
                             "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify", nullptr,
                             nullptr, "susssasa{sv}i", "Vantrel", 0u, "vantrel", "Vantrel",
                             "Right-click the icon to open its menu: this panel opens menus only with the right "
                             "button.",
                             0, 0, -1);
  }
  return sd_bus_reply_method_return(m, "");
}

int StatusItem::getTitle(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                         sd_bus_error*) {
  MessageWriter w(reply);
  // Read from the Menu on every Get, so a title change only has to be announced; XAyatanaLabel
  // uses this getter too.
  return w.Str(itemOf(self).menu_.View().title).result();
}

int StatusItem::getStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                          sd_bus_error*) {
  // Cached by loadIcon, so it changes only through Attach or IconChanged.
  return sd_bus_message_append(reply, "s", itemOf(self).status_.c_str());
}

int StatusItem::getId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                      sd_bus_error*) {
  MessageWriter w(reply);
  return w.Str(itemOf(self).id_).result();
}

int StatusItem::getIconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                              void* self, sd_bus_error*) {
  return writePixmaps(reply, itemOf(self).pixmaps_);
}

// ToolTip (icon name, icon pixmaps, title, description): the tooltip text
// is the title; hosts show it in bold on its own.
int StatusItem::getToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                           sd_bus_error*) {
  MessageWriter w(reply);
  // Opens the (sa(iiay)ss) struct and fills its icon name with "" and its icon pixmaps with an
  // empty array.
  w.Open('r', "sa(iiay)ss").Str("").Open('a', "(iiay)").Close();
  // Then the Menu's tooltip, an empty description, and the struct is closed.
  return w.Str(itemOf(self).menu_.View().tooltip).Str("").Close().result();
}

Result<void> StatusItem::Attach(sd_bus* bus) {
  // Static storage, so the table outlives every registration that refers to it, and one table
  // serves every StatusItem since instance data comes through userdata. CONST properties never
  // change; Title, Status, IconPixmap, ToolTip and XAyatanaLabel have no flag and are announced by
  // the New* signals instead.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Category", "s", getCategory, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Id", "s", getId, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Title", "s", getTitle, 0, 0),
      SD_BUS_PROPERTY("Status", "s", getStatus, 0, 0),
      SD_BUS_PROPERTY("WindowId", "i", getWindowId, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconThemePath", "s", getEmptyText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconName", "s", getEmptyText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconPixmap", "a(iiay)", getIconPixmap, 0, 0),
      SD_BUS_PROPERTY("OverlayIconName", "s", getEmptyText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", getNoPixmaps, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("AttentionIconName", "s", getEmptyText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", getNoPixmaps, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("AttentionMovieName", "s", getEmptyText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", getToolTip, 0, 0),
      SD_BUS_PROPERTY("ItemIsMenu", "b", getItemIsMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Menu", "o", getMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("XAyatanaLabel", "s", getTitle, 0, 0),
      SD_BUS_PROPERTY("XAyatanaLabelGuide", "s", getEmptyText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_METHOD("ContextMenu", "ii", "", ignore, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Activate", "ii", "", StatusItem::activate, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("SecondaryActivate", "ii", "", ignore, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Scroll", "is", "", ignore, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("NewTitle", "", 0),
      SD_BUS_SIGNAL("NewIcon", "", 0),
      SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
      SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
      SD_BUS_SIGNAL("NewToolTip", "", 0),
      SD_BUS_SIGNAL("NewStatus", "s", 0),
      SD_BUS_SIGNAL("XAyatanaNewLabel", "ss", 0),
      SD_BUS_VTABLE_END,
  };
  // Decoded before the object appears, so the first IconPixmap read already has pixmaps.
  loadIcon();
  Result<SlotPtr> slot = AddObject(bus, kPath, kInterface, vtable, this, "export status item");
  if (!slot) return std::unexpected(slot.error());
  slot_ = std::move(*slot);
  // bus_ is set only on success; the *Changed methods emit on it, so they belong after a
  // successful Attach.
  bus_ = bus;
  return {};
}

void StatusItem::loadIcon() {
  toolkit::MenuView view = menu_.View();
  // Status follows the icon's label, not its bytes: label "warning" gives NeedsAttention, any
  // other label Active. It is recomputed even when the bytes are unchanged.
  status_ = view.iconLabel == "warning" ? "NeedsAttention" : "Active";
  if (view.icon == iconPng_) return;
  iconPng_ = std::move(view.icon);
  // Cleared before decoding, so an empty or undecodable icon leaves no pixmaps rather than the old
  // image. iconPng_ already holds the new bytes, so the same bad icon returns early next time
  // without another error.
  pixmaps_.clear();
  if (iconPng_.empty()) return;
  Result<std::vector<Pixmap>> pixmaps = IconPixmaps(iconPng_);
  if (!pixmaps) {
    fmt::print(stderr, "status item: {}\n", pixmaps.error());
    return;
  }
  pixmaps_ = std::move(*pixmaps);
}

void StatusItem::IconChanged() {
  // Captured before the reload so NewStatus goes out only on a real change, such as Active to
  // NeedsAttention.
  const std::string before = status_;
  loadIcon();
  // NewIcon goes out on every call, even when the bytes were unchanged.
  sd_bus_emit_signal(bus_, kPath, kInterface, "NewIcon", "");
  if (status_ != before) sd_bus_emit_signal(bus_, kPath, kInterface, "NewStatus", "s", status_.c_str());
}

void StatusItem::TitleChanged() {
  sd_bus_emit_signal(bus_, kPath, kInterface, "NewTitle", "");
  sd_bus_message* m = nullptr;
  // This signal carries the label and an empty guide, so it is built by hand rather than emitted
  // in one call.
  if (sd_bus_message_new_signal(bus_, &m, kPath, kInterface, "XAyatanaNewLabel") < 0) return;
  // Owning the message releases it on every path, including when writing fails and nothing is
  // sent.
  MessagePtr owned(m);
  MessageWriter w(m);
  if (w.Str(menu_.View().title).Str("").result() >= 0) sd_bus_send(bus_, m, nullptr);
}

void StatusItem::TooltipChanged() { sd_bus_emit_signal(bus_, kPath, kInterface, "NewToolTip", ""); }

}  // namespace vntl::toolkit::desktop
