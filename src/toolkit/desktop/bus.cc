#include "toolkit/desktop/bus.h"

#include <string>

#include <fmt/format.h>

namespace vntl::toolkit::desktop {

Result<BusPtr> OpenBus(std::string_view address) {
  const std::string what =
      address.empty() ? std::string("connect to session bus") : fmt::format("connect to bus {}", address);
  sd_bus* raw = nullptr;
  if (address.empty()) {
    int r = sd_bus_open_user(&raw);
    if (r < 0) return std::unexpected(BusError(what, r));
    return BusPtr(raw);
  }
  int r = sd_bus_new(&raw);
  if (r < 0) return std::unexpected(BusError(what, r));
  BusPtr bus(raw);
  const std::string addr(address);
  if ((r = sd_bus_set_address(raw, addr.c_str())) < 0 || (r = sd_bus_set_bus_client(raw, 1)) < 0 ||
      (r = sd_bus_start(raw)) < 0) {
    return std::unexpected(BusError(what, r));
  }
  return bus;
}

Result<SlotPtr> AddObject(sd_bus* bus, const char* path, const char* interface, const sd_bus_vtable* vtable,
                          void* userdata, std::string_view what) {
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_object_vtable(bus, &slot, path, interface, vtable, userdata);
  if (r < 0) return std::unexpected(BusError(what, r));
  return SlotPtr(slot);
}

Error BusError(std::string_view op, int r) { return Error::Sys(op, "", -r); }

Error CallError(std::string_view op, const sd_bus_error& error) {
  const char* text = error.message != nullptr && error.message[0] != '\0' ? error.message : error.name;
  return Error(fmt::format("{}: {}", op, text != nullptr ? text : "unknown error"));
}

}  // namespace vntl::toolkit::desktop
