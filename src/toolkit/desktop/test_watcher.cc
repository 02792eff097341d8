#include "toolkit/desktop/test_watcher.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace vntl::toolkit::desktop {
namespace {

constexpr auto kWaitBound = std::chrono::seconds(20);

TestWatcher& watcherOf(void* self) { return *static_cast<TestWatcher*>(self); }

int getTrue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 1);
}

int getVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "i", 0);
}

int onStop(sd_event_source* source, int, uint32_t, void*) {
  return sd_event_exit(sd_event_source_get_event(source), 0);
}

}  // namespace

TestWatcher::TestWatcher(const std::string& address) : stopFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread_ = std::jthread([this, address](std::stop_token stop) { serve(stop, address); });
  common::MutexLock lock(mu_);
  changed_.wait(mu_, [this] {
    mu_.AssertHeld();
    return started_;
  });
  if (startFailed_) {
    fmt::print(stderr, "test watcher: could not take {}\n", kWatcherName);
    std::abort();
  }
}

TestWatcher::~TestWatcher() {
  eventfd_write(stopFd_.get(), 1);
  thread_.join();
}

void TestWatcher::finishStart(bool ok) {
  {
    common::MutexLock lock(mu_);
    started_ = true;
    startFailed_ = !ok;
  }
  changed_.notify_all();
}

void TestWatcher::serve(std::stop_token, std::string address) {
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", registerHost, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", getItems, 0, 0),
      SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", getTrue, 0, 0),
      SD_BUS_PROPERTY("ProtocolVersion", "i", getVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
      SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
      SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
      SD_BUS_VTABLE_END,
  };
  Result<BusPtr> bus = OpenBus(address);
  sd_event* rawEvent = nullptr;
  sd_event_new(&rawEvent);
  EventPtr event(rawEvent);
  sd_bus_slot* object = nullptr;
  sd_bus_slot* match = nullptr;
  sd_event_source* stopSource = nullptr;
  const bool ok =
      bus && sd_bus_add_object_vtable(bus->get(), &object, "/StatusNotifierWatcher", kWatcherName, vtable, this) >= 0 &&
      sd_bus_match_signal(bus->get(), &match, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameOwnerChanged", onOwnerChanged, this) >= 0 &&
      sd_bus_request_name(bus->get(), kWatcherName, 0) >= 0 &&
      sd_bus_attach_event(bus->get(), rawEvent, 0) >= 0 &&
      sd_event_add_io(rawEvent, &stopSource, stopFd_.get(), EPOLLIN, onStop, nullptr) >= 0;
  SlotPtr objectSlot(object), matchSlot(match);
  SourcePtr stopOwner(stopSource);
  if (ok) bus_ = bus->get();
  finishStart(ok);
  if (ok) sd_event_loop(rawEvent);
}

int TestWatcher::registerItem(sd_bus_message* m, void* self, sd_bus_error*) {
  const char* service = nullptr;
  int r = sd_bus_message_read(m, "s", &service);
  if (r < 0) return r;
  TestWatcher& w = watcherOf(self);
  {
    common::MutexLock lock(w.mu_);
    w.registrations_.emplace_back(service);
    if (std::ranges::find(w.items_, service) == w.items_.end()) w.items_.emplace_back(service);
  }
  w.changed_.notify_all();
  sd_bus_emit_signal(w.bus_, "/StatusNotifierWatcher", kWatcherName, "StatusNotifierItemRegistered", "s", service);
  return sd_bus_reply_method_return(m, "");
}

int TestWatcher::registerHost(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "");
}

int TestWatcher::onOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || newOwner[0] != '\0') return 0;
  TestWatcher& w = watcherOf(self);
  {
    common::MutexLock lock(w.mu_);
    std::erase(w.items_, std::string(name));
  }
  w.changed_.notify_all();
  return 0;
}

int TestWatcher::getItems(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                          sd_bus_error*) {
  int r = sd_bus_message_open_container(reply, 'a', "s");
  for (const std::string& item : watcherOf(self).Items()) {
    if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

std::vector<std::string> TestWatcher::Registrations() const {
  common::MutexLock lock(mu_);
  return registrations_;
}

std::vector<std::string> TestWatcher::Items() const {
  common::MutexLock lock(mu_);
  return items_;
}

bool TestWatcher::WaitForRegistrations(size_t n) {
  common::MutexLock lock(mu_);
  return changed_.wait_for(mu_, kWaitBound, [&] {
    mu_.AssertHeld();
    return registrations_.size() >= n;
  });
}

bool TestWatcher::WaitForNoItems() {
  common::MutexLock lock(mu_);
  return changed_.wait_for(mu_, kWaitBound, [&] {
    mu_.AssertHeld();
    return items_.empty();
  });
}

}  // namespace vntl::toolkit::desktop
