#ifndef VNTL_TOOLKIT_DESKTOP_STATUS_ITEM_H_
#define VNTL_TOOLKIT_DESKTOP_STATUS_ITEM_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "toolkit/desktop/bus.h"
#include "toolkit/desktop/pixmap.h"
#include "toolkit/menu.h"

namespace vntl::toolkit::desktop {

// StatusItem serves a Menu's status item as org.kde.StatusNotifierItem at
// /StatusNotifierItem: Title is the Menu's title, ToolTip its tooltip,
// IconPixmap its icon drawn at the panel sizes, and Menu points at the
// exported menu (MenuExport). Status is "NeedsAttention" while the icon
// labelled "warning" is shown and "Active" otherwise, so hosts that tuck
// quiet items away bring an alert forward. The Menu must outlive the item.
// Every method runs on the thread that owns the bus.
class StatusItem {
 public:
  static constexpr const char* kPath = "/StatusNotifierItem";
  static constexpr const char* kInterface = "org.kde.StatusNotifierItem";

  // id is the item's Id: a name for the application that stays the same.
  StatusItem(toolkit::Menu& menu, std::string id);
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // Reads the icon and puts the object on the bus; it leaves when the item
  // is destroyed.
  Result<void> Attach(sd_bus* bus);

  // Reads the Menu's icon again and emits NewIcon, and NewStatus when the
  // status changed with it.
  void IconChanged();
  // Emit NewTitle (and XAyatanaNewLabel, for hosts that show the title
  // beside the icon), NewToolTip.
  void TitleChanged();
  void TooltipChanged();

 private:
  // The pixmaps and status for the Menu's current icon. An icon that
  // cannot be decoded shows as no icon and is reported on standard error.
  void loadIcon();

  static int getTitle(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                      sd_bus_error*);
  static int getStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                       sd_bus_error*);
  static int getId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                   sd_bus_error*);
  static int getIconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                           sd_bus_error*);
  static int getToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                        sd_bus_error*);
  static int activate(sd_bus_message* m, void* self, sd_bus_error*);

  toolkit::Menu& menu_;
  const std::string id_;
  std::string iconPng_;  // the bytes the pixmaps were drawn from
  std::vector<Pixmap> pixmaps_;
  std::string status_ = "Active";
  sd_bus* bus_ = nullptr;
  SlotPtr slot_;
  // When the last left-click hint went out; the bus thread alone uses it.
  std::optional<std::chrono::steady_clock::time_point> lastHint_;
};

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_STATUS_ITEM_H_
