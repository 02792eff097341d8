#ifndef VNTL_TOOLKIT_DESKTOP_BUS_H_
#define VNTL_TOOLKIT_DESKTOP_BUS_H_

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <memory>
#include <string_view>

#include "common/error.h"

// Owners of sd-bus and sd-event objects, and the texts of their failures.
// An sd-bus connection and everything made from it belong to one thread at
// a time; nothing here adds locking.
namespace vntl::toolkit::desktop {

struct BusClose {
  // Sends what is still queued, then leaves the bus.
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct EventUnref {
  void operator()(sd_event* e) const { sd_event_unref(e); }
};
struct SourceUnref {
  void operator()(sd_event_source* s) const { sd_event_source_disable_unref(s); }
};

using BusPtr = std::unique_ptr<sd_bus, BusClose>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;
using EventPtr = std::unique_ptr<sd_event, EventUnref>;
using SourcePtr = std::unique_ptr<sd_event_source, SourceUnref>;

// The bus name of the freedesktop status notifier watcher.
inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Connects to the bus at address ("unix:path=..."), or to the session bus
// when address is empty. Errors read "connect to session bus: <cause>" or
// "connect to bus unix:path=...: <cause>".
Result<BusPtr> OpenBus(std::string_view address);

// An sd-bus call's negative return r as "op: <errno text>".
Error BusError(std::string_view op, int r);

// A failed method call as "op: <error message>", or "op: <error name>"
// when the reply carries no message.
Error CallError(std::string_view op, const sd_bus_error& error);

// Puts an object with the vtable at path on the bus; it stays while the
// returned slot lives. Errors read "<what>: <errno text>".
Result<SlotPtr> AddObject(sd_bus* bus, const char* path, const char* interface, const sd_bus_vtable* vtable,
                          void* userdata, std::string_view what);

// sd_bus_error that frees itself.
class ScopedBusError {
 public:
  ScopedBusError() = default;
  ~ScopedBusError() { sd_bus_error_free(&error_); }
  ScopedBusError(const ScopedBusError&) = delete;
  ScopedBusError& operator=(const ScopedBusError&) = delete;

  sd_bus_error* get() { return &error_; }
  const sd_bus_error& operator*() const { return error_; }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_BUS_H_
