#include "toolkit/desktop/desktop_available.h"

#include <cerrno>

#include "toolkit/desktop/bus.h"

namespace vntl::toolkit::desktop {
namespace {

// Long enough for a busy session bus, short enough not to hold up start-up.
constexpr uint64_t kProbeTimeoutUsec = 2'000'000;

Result<BusPtr> openSessionBus(std::string_view address) {
  Result<BusPtr> bus = OpenBus(address);
  if (bus) return bus;
  const int err = bus.error().Errno();
  // sd-bus's word for "nowhere to look": neither variable names a bus.
  if (err == ENOMEDIUM) return Fail("no session bus: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR are not set");
  return Failf("no session bus: {}", err != 0 ? ErrnoText(err) : bus.error().message());
}

}  // namespace

Result<void> SessionBusAvailable(std::string_view address) {
  Result<BusPtr> bus = openSessionBus(address);
  if (!bus) return Fail(bus.error());
  return {};
}

Result<void> DesktopAvailable(std::string_view address) {
  Result<BusPtr> bus = openSessionBus(address);
  if (!bus) return Fail(bus.error());
  sd_bus_set_method_call_timeout(bus->get(), kProbeTimeoutUsec);
  ScopedBusError error;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", error.get(), &reply, "s", kWatcherName);
  MessagePtr owned(reply);
  if (r < 0) return FailWrap("no session bus", CallError("ask the bus", *error));
  int hasOwner = 0;
  if (sd_bus_message_read(reply, "b", &hasOwner) < 0 || !hasOwner) {
    return Fail("no StatusNotifierWatcher on the session bus");
  }
  return {};
}

}  // namespace vntl::toolkit::desktop
