#ifndef VNTL_TOOLKIT_MENU_TEXT_H_
#define VNTL_TOOLKIT_MENU_TEXT_H_

#include <string>

#include "toolkit/menu.h"

namespace vntl::toolkit {

// FormatMenu writes the status item as a status bar would show it, for
// people reading it in a terminal (vntlctl prints it):
//
//   Title: VNTL
//   Tooltip: Vantrel — Active
//   Icon: active
//
//   Disable VNTL
//       15 minutes
//   Re-Enable VNTL  (hidden)
//   ----
//   Status: Active  (disabled)
//   [x] Enable DNS
//
// Entries follow in menu order, sub-entries indented by four spaces per
// level; check entries show "[x] " or "[ ] "; separators are "----";
// hidden and disabled entries say so after two spaces. An unset icon
// reads "none". Every line ends with "\n".
std::string FormatMenu(const MenuView& menu);

}  // namespace vntl::toolkit

#endif  // VNTL_TOOLKIT_MENU_TEXT_H_
