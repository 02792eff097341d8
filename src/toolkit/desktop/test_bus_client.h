#ifndef VNTL_TOOLKIT_DESKTOP_TEST_BUS_CLIENT_H_
#define VNTL_TOOLKIT_DESKTOP_TEST_BUS_CLIENT_H_

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/error.h"
#include "toolkit/desktop/bus.h"
#include "toolkit/desktop/menu_properties.h"
#include "toolkit/desktop/pixmap.h"

namespace vntl::toolkit::desktop {

// One node of a dbusmenu layout as a host reads it.
struct LayoutNode {
  int id = 0;
  std::vector<Property> properties;
  std::vector<LayoutNode> children;
};

// The layout as text, one node a line, children indented by two spaces:
//   3 label="Disable VNTL" enabled=true visible=true children-display="submenu"
std::string LayoutText(const LayoutNode& node);

// A signal as received.
struct Signal {
  std::string member;
  MessagePtr message;
};

// BusClient plays a panel (a status notifier host) in tests: it reads an
// item's properties and menu, sends menu events and collects the item's
// signals. One thread at a time.
class BusClient {
 public:
  // Failures to connect end the test binary with a message.
  explicit BusClient(const std::string& address);

  sd_bus* get() { return bus_.get(); }

  bool NameHasOwner(const std::string& name);

  // Properties of org.kde.StatusNotifierItem at /StatusNotifierItem of service.
  Result<std::string> ItemString(const std::string& service, const char* property);
  Result<bool> ItemBool(const std::string& service, const char* property);
  Result<std::string> ItemPath(const std::string& service, const char* property);
  Result<std::vector<Pixmap>> ItemPixmaps(const std::string& service, const char* property);
  // ToolTip's title and description.
  Result<std::pair<std::string, std::string>> ItemToolTip(const std::string& service);

  // com.canonical.dbusmenu at /MenuBar of service.
  struct Layout {
    uint32_t revision = 0;
    LayoutNode root;
  };
  Result<Layout> GetLayout(const std::string& service, int parent = 0, int depth = -1,
                           const std::vector<std::string>& names = {});
  Result<void> Event(const std::string& service, int id, const char* eventId = "clicked");
  // GetGroupProperties for ids; the ids of the entries in the reply, in
  // its order.
  Result<std::vector<int>> GroupPropertyIds(const std::string& service, const std::vector<int32_t>& ids);

  // Collects every signal that service sends from now on.
  void WatchSignals(const std::string& service);
  // The next collected signal named member (earlier signals of other names
  // stay queued); waits at most 20 s, an upper bound and not a timing.
  Result<Signal> NextSignal(const std::string& member);

 private:
  Result<MessagePtr> getProperty(const std::string& service, const char* path, const char* interface,
                                 const char* property, const char* type);
  // A text property of type s or o.
  Result<std::string> itemText(const std::string& service, const char* property, const char* type);
  static int onSignal(sd_bus_message* m, void* self, sd_bus_error* error);

  BusPtr bus_;
  std::vector<SlotPtr> matches_;
  std::deque<Signal> signals_;
};

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_TEST_BUS_CLIENT_H_
