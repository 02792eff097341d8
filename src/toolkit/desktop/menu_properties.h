#ifndef VNTL_TOOLKIT_DESKTOP_MENU_PROPERTIES_H_
#define VNTL_TOOLKIT_DESKTOP_MENU_PROPERTIES_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/menu.h"

// How one menu entry reads in the com.canonical.dbusmenu protocol. Pure
// functions; any thread.
namespace vntl::toolkit::desktop {

using PropertyValue = std::variant<std::string, bool, int32_t>;

struct Property {
  std::string name;
  PropertyValue value;

  friend bool operator==(const Property&, const Property&) = default;
};

// The properties of one entry, every one spelled out even where it has the
// protocol's default, so hosts never have to guess:
//   separator:  type "separator", visible
//   item:       label, enabled, visible, accessible-desc (the tooltip, when
//               there is one), toggle-type "checkmark" and toggle-state 0/1
//               for check items, children-display "submenu" for parents
std::vector<Property> ItemProperties(const toolkit::ItemView& item);

// The properties of the invisible root (id 0) that holds the top level.
std::vector<Property> RootProperties();

// The properties whose names are listed; all of them when names is empty.
std::vector<Property> Only(std::vector<Property> properties, std::span<const std::string> names);

// A title as a dbusmenu label: hosts read "_" as the mark of an access
// key, so each one is doubled to show the title as it is.
std::string MenuLabel(std::string_view title);

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_MENU_PROPERTIES_H_
