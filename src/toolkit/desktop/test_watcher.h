#ifndef VNTL_TOOLKIT_DESKTOP_TEST_WATCHER_H_
#define VNTL_TOOLKIT_DESKTOP_TEST_WATCHER_H_

#include <condition_variable>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "common/unique_fd.h"
#include "toolkit/desktop/bus.h"

namespace vntl::toolkit::desktop {

// TestWatcher plays a panel's org.kde.StatusNotifierWatcher on a test bus:
// it records every registration and forgets an item when the item's name
// leaves the bus, as real watchers do. It serves the bus on a thread of its
// own from construction (which returns once the watcher's name is taken)
// until destruction, when it leaves the bus. Other methods: any thread.
class TestWatcher {
 public:
  explicit TestWatcher(const std::string& address);
  ~TestWatcher();
  TestWatcher(const TestWatcher&) = delete;
  TestWatcher& operator=(const TestWatcher&) = delete;

  // Every registration so far, in order, as the items named themselves.
  std::vector<std::string> Registrations() const EXCLUDES(mu_);
  // The items registered and still on the bus.
  std::vector<std::string> Items() const EXCLUDES(mu_);

  // Wait (at most 20 s, a bound, not a timing) until n registrations have
  // arrived, or until no item is registered; true when that happened.
  bool WaitForRegistrations(size_t n) EXCLUDES(mu_);
  bool WaitForNoItems() EXCLUDES(mu_);

 private:
  void serve(std::stop_token stop, std::string address);
  void finishStart(bool ok) EXCLUDES(mu_);
  static int registerItem(sd_bus_message* m, void* self, sd_bus_error* error);
  static int registerHost(sd_bus_message* m, void* self, sd_bus_error* error);
  static int onOwnerChanged(sd_bus_message* m, void* self, sd_bus_error* error);
  static int getItems(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                      sd_bus_error*);

  mutable common::Mutex mu_;
  std::condition_variable_any changed_;
  bool started_ GUARDED_BY(mu_) = false;
  bool startFailed_ GUARDED_BY(mu_) = false;
  std::vector<std::string> registrations_ GUARDED_BY(mu_);
  std::vector<std::string> items_ GUARDED_BY(mu_);
  common::UniqueFd stopFd_;
  sd_bus* bus_ = nullptr;  // the serving thread's
  std::jthread thread_;
};

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_TEST_WATCHER_H_
