/*
 * Keeps an item registered with whichever connection owns the watcher name. Start subscribes to
 * that name's owner changes and registers at once; each new owner makes onOwnerChanged call
 * registerNow again, and the asynchronous reply in onReply decides what panel reports. Both
 * callbacks get this as userdata through slots the object owns.
 */
#include "toolkit/desktop/registration.h"

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

namespace vntl::toolkit::desktop {
namespace {

// Valid only while match_ or call_, which carry the pointer, are alive.
Registration& registrationOf(void* self) { return *static_cast<Registration*>(self); }

// No watcher there now: the item waits quietly for one to appear.
bool noWatcher(const sd_bus_error* error) {
  // Either name means no watcher answered, the normal state before a panel starts, so onReply
  // prints nothing for it.
  return sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
         sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

Result<void> Registration::Start(sd_bus* bus, std::string service) {
  bus_ = bus;
  service_ = std::move(service);
  const std::string rule = fmt::format(
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='{}'",
      kWatcherName);
  sd_bus_slot* slot = nullptr;
  // The match is added before the first call, so a watcher appearing between the two is still
  // seen.
  int r = sd_bus_add_match(bus_, &slot, rule.c_str(), onOwnerChanged, this);
  if (r < 0) return std::unexpected(BusError("watch for the status notifier watcher", r));
  match_.reset(slot);
  registerNow();
  return {};
}

void Registration::registerNow() {
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_call_method_async(bus_, &slot, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                                   "RegisterStatusNotifierItem", onReply, this, "s", service_.c_str());
  if (r < 0) {
    fmt::print(stderr, "status item: {}\n", BusError("register with the status notifier watcher", r));
    panel(false);
    return;
  }
  // Replacing call_ drops the slot of any earlier pending call, so only the newest reply reaches
  // onReply.
  call_.reset(slot);
}

int Registration::onOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
  // An empty new owner means the name was released.
  if (std::string_view(newOwner).empty()) {
    registrationOf(self).panel(false);  // the watcher left; wait for the next
    return 0;
  }
  registrationOf(self).registerNow();
  return 0;
}

int Registration::onReply(sd_bus_message* m, void* self, sd_bus_error*) {
  const sd_bus_error* error = sd_bus_message_get_error(m);
  if (error != nullptr && !noWatcher(error)) {
    fmt::print(stderr, "status item: {}\n", CallError("register with the status notifier watcher", *error));
  }
  // Any error, including a missing watcher, reports false.
  registrationOf(self).panel(error == nullptr);
  return 0;
}

}  // namespace vntl::toolkit::desktop
