#include "toolkit/menu_text.h"

namespace vntl::toolkit {

namespace {

// "  (hidden, disabled)", or "" for an entry shown as usual.
std::string marks(const ItemView& item) {
  std::string m;
  if (item.hidden) m = "hidden";
  if (item.disabled) m += m.empty() ? "disabled" : ", disabled";
  return m.empty() ? "" : "  (" + m + ")";
}

void formatItem(const ItemView& item, int depth, std::string* out) {
  out->append(static_cast<size_t>(depth) * 4, ' ');
  if (item.kind == ItemKind::kSeparator) {
    *out += "----" + marks(item) + "\n";
    return;
  }
  if (item.kind == ItemKind::kCheck) *out += item.checked ? "[x] " : "[ ] ";
  *out += item.title + marks(item) + "\n";
  for (const ItemView& child : item.children) formatItem(child, depth + 1, out);
}

}  // namespace

std::string FormatMenu(const MenuView& menu) {
  std::string out = "Title: " + menu.title + "\n";
  out += "Tooltip: " + menu.tooltip + "\n";
  out += "Icon: " + (menu.iconLabel.empty() ? std::string("none") : menu.iconLabel) + "\n\n";
  for (const ItemView& item : menu.items) formatItem(item, 0, &out);
  return out;
}

}  // namespace vntl::toolkit
