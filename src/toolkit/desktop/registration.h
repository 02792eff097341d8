#ifndef VNTL_TOOLKIT_DESKTOP_REGISTRATION_H_
#define VNTL_TOOLKIT_DESKTOP_REGISTRATION_H_

#include <functional>
#include <string>

#include "common/error.h"
#include "toolkit/desktop/bus.h"

namespace vntl::toolkit::desktop {

// Registration keeps a status item registered with the status notifier
// watcher: at Start when a watcher is there, and again each time a watcher
// takes the name, as at login when the panel starts after the agent or
// after a panel restart. A watcher that refuses the item is reported on
// standard error; the item stays on the bus for the next watcher. Whether
// a watcher holds the item is told to onPanel: true once a registration
// was accepted, false when there is no watcher or it left. Runs on the
// thread that owns the bus; stops when destroyed.
class Registration {
 public:
  explicit Registration(std::function<void(bool)> onPanel = {}) : onPanel_(std::move(onPanel)) {}
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  // Watches for watchers and registers service (the item's bus name) with
  // the one there now. Errors: the bus refused to watch the name.
  Result<void> Start(sd_bus* bus, std::string service);

 private:
  void registerNow();
  static int onOwnerChanged(sd_bus_message* m, void* self, sd_bus_error* error);
  static int onReply(sd_bus_message* m, void* self, sd_bus_error* error);

  void panel(bool shown) {
    if (onPanel_) onPanel_(shown);
  }

  const std::function<void(bool)> onPanel_;
  sd_bus* bus_ = nullptr;
  std::string service_;
  SlotPtr match_;
  SlotPtr call_;  // the registration under way; replacing it cancels it
};

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_REGISTRATION_H_
