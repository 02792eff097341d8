/*
 * Turns a menu entry into the name and value pairs a dbusmenu host reads. ItemProperties builds
 * the full list for one entry and RootProperties the list for the root; Only then narrows either
 * list to the names a host asked for. MenuLabel is the one change made to text, applied to a title
 * before it becomes a label.
 */
#include "toolkit/desktop/menu_properties.h"

#include <algorithm>

namespace vntl::toolkit::desktop {

std::vector<Property> ItemProperties(const toolkit::ItemView& item) {
  if (item.kind == toolkit::ItemKind::kSeparator) {
    return {{"type", std::string("separator")}, {"visible", !item.hidden}};
  }
  std::vector<Property> props = {
      {"label", MenuLabel(item.title)},
      {"enabled", !item.disabled},
      {"visible", !item.hidden},
  };
  if (!item.tooltip.empty()) props.push_back({"accessible-desc", item.tooltip});
  if (item.kind == toolkit::ItemKind::kCheck) {
    props.push_back({"toggle-type", std::string("checkmark")});
    props.push_back({"toggle-state", int32_t{item.checked ? 1 : 0}});
  }
  if (!item.children.empty()) props.push_back({"children-display", std::string("submenu")});
  return props;
}

std::vector<Property> RootProperties() { return {{"children-display", std::string("submenu")}}; }

std::vector<Property> Only(std::vector<Property> properties, std::span<const std::string> names) {
  if (names.empty()) return properties;
  // The result keeps the order of properties, not of names: names {"toggle-state", "label"} still
  // yield label before toggle-state. Names that match no property are ignored.
  std::erase_if(properties, [&](const Property& p) { return std::ranges::find(names, p.name) == names.end(); });
  return properties;
}

std::string MenuLabel(std::string_view title) {
  std::string label;
  label.reserve(title.size());
  for (char c : title) {
    // Example: "log_queries" becomes "log__queries".
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

}  // namespace vntl::toolkit::desktop
