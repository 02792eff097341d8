#ifndef VNTL_TOOLKIT_DESKTOP_MENU_EXPORT_H_
#define VNTL_TOOLKIT_DESKTOP_MENU_EXPORT_H_

#include <cstdint>
#include <span>

#include "common/error.h"
#include "toolkit/desktop/bus.h"
#include "toolkit/menu.h"

namespace vntl::toolkit::desktop {

// MenuExport serves a Menu as com.canonical.dbusmenu at /MenuBar: hosts read
// its layout (at the Menu's revision) and the properties of its entries, and
// send events. A "clicked" event reaches the entry through its Clicks, so a
// click while the entry's task is busy is dropped as everywhere else; a
// disabled or hidden entry takes no clicks. The Menu must outlive the
// export. Every method runs on the thread that owns the bus.
class MenuExport {
 public:
  static constexpr const char* kPath = "/MenuBar";
  static constexpr const char* kInterface = "com.canonical.dbusmenu";

  explicit MenuExport(toolkit::Menu& menu) : menu_(menu) {}
  MenuExport(const MenuExport&) = delete;
  MenuExport& operator=(const MenuExport&) = delete;

  // Puts the object on the bus; it leaves when the export is destroyed.
  Result<void> Attach(sd_bus* bus);

  // Tells hosts that the entries below parent (0: the top level) changed
  // at revision.
  void EmitLayoutUpdated(uint64_t revision, int parent);

  // Tells hosts the current properties of these entries; ids that no longer
  // name an entry are left out.
  void EmitItemsUpdated(std::span<const int> ids);

 private:
  static int getLayout(sd_bus_message* m, void* self, sd_bus_error* error);
  static int getGroupProperties(sd_bus_message* m, void* self, sd_bus_error* error);
  static int getProperty(sd_bus_message* m, void* self, sd_bus_error* error);
  static int event(sd_bus_message* m, void* self, sd_bus_error* error);
  static int eventGroup(sd_bus_message* m, void* self, sd_bus_error* error);
  static int aboutToShow(sd_bus_message* m, void* self, sd_bus_error* error);
  static int aboutToShowGroup(sd_bus_message* m, void* self, sd_bus_error* error);

  // Passes a "clicked" on; false when no entry has that id.
  bool click(int id);

  toolkit::Menu& menu_;
  sd_bus* bus_ = nullptr;
  SlotPtr slot_;
};

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_MENU_EXPORT_H_
