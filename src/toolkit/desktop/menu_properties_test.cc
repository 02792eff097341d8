/*
 * Checks the property lists ItemProperties builds for each kind and state of entry, the name
 * filter in Only, and underscore doubling in MenuLabel. Each case starts from the helper item,
 * which sets only id, kind, title and tooltip, so every other field keeps ItemView's defaults and
 * each case changes just the one it tests.
 */
#include "toolkit/desktop/menu_properties.h"

#include <gtest/gtest.h>

namespace vntl::toolkit::desktop {
namespace {

using toolkit::ItemKind;
using toolkit::ItemView;

ItemView item(ItemKind kind, std::string title, std::string tooltip = "") {
  ItemView v;
  v.id = 7;
  v.kind = kind;
  v.title = std::move(title);
  v.tooltip = std::move(tooltip);
  return v;
}

TEST(MenuPropertiesTest, EachKindOfEntry) {
  // These entries are built before the table because each needs one field set after construction.
  ItemView hidden = item(ItemKind::kItem, "Re-Enable VNTL", "Resume VNTL DNS immediately");
  hidden.hidden = true;
  ItemView disabled = item(ItemKind::kItem, "Status: starting");
  disabled.disabled = true;
  ItemView checked = item(ItemKind::kCheck, "Enable DNS", "Toggle local DNS service");
  checked.checked = true;
  ItemView parent = item(ItemKind::kItem, "Disable VNTL");
  parent.children.push_back(item(ItemKind::kItem, "15 minutes"));
  ItemView hiddenSeparator = item(ItemKind::kSeparator, "");
  hiddenSeparator.hidden = true;

  struct Case {
    const char* name;
    ItemView item;
    std::vector<Property> want;
  };
  // Each want list is in the order ItemProperties pushes properties. Vector equality compares
  // order as well, so reordering the pushes fails these cases even when the same properties are
  // present.
  const Case cases[] = {
      {"separator", item(ItemKind::kSeparator, ""), {{"type", std::string("separator")}, {"visible", true}}},
      {"hidden separator", hiddenSeparator, {{"type", std::string("separator")}, {"visible", false}}},
      {"hidden item with tooltip",
       hidden,
       {{"label", std::string("Re-Enable VNTL")},
        {"enabled", true},
        {"visible", false},
        {"accessible-desc", std::string("Resume VNTL DNS immediately")}}},
      {"disabled item", disabled, {{"label", std::string("Status: starting")}, {"enabled", false}, {"visible", true}}},
      {"checked item",
       checked,
       {{"label", std::string("Enable DNS")},
        {"enabled", true},
        {"visible", true},
        {"accessible-desc", std::string("Toggle local DNS service")},
        {"toggle-type", std::string("checkmark")},
        {"toggle-state", 1}}},
      {"unchecked item",
       item(ItemKind::kCheck, "Query logging"),
       {{"label", std::string("Query logging")},
        {"enabled", true},
        {"visible", true},
        {"toggle-type", std::string("checkmark")},
        {"toggle-state", 0}}},
      {"parent",
       parent,
       {{"label", std::string("Disable VNTL")},
        {"enabled", true},
        {"visible", true},
        {"children-display", std::string("submenu")}}},
  };
  // SCOPED_TRACE adds the case name to any failure message from the EXPECT_EQ below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ItemProperties(c.item), c.want);
  }
}

TEST(MenuPropertiesTest, OnlyKeepsTheNamedProperties) {
  const std::vector<Property> all = ItemProperties(item(ItemKind::kCheck, "Enable DNS"));
  const std::vector<std::string> names = {"toggle-state", "label", "no-such-property"};
  // The names are given out of order and include one that no entry has. The result follows
  // ItemProperties' order, label before toggle-state, and silently drops the unknown name.
  EXPECT_EQ(Only(all, names), (std::vector<Property>{{"label", std::string("Enable DNS")}, {"toggle-state", 0}}));
  EXPECT_EQ(Only(all, {}), all);
}

TEST(MenuPropertiesTest, LabelsShowUnderscoresAsTheyAre) {
  // Text with no underscore, non-ASCII characters included, passes through byte for byte; each
  // underscore is doubled, so two become four.
  EXPECT_EQ(MenuLabel("Choose Wi\u2011Fi network\u2026"), "Choose Wi\u2011Fi network\u2026");
  EXPECT_EQ(MenuLabel("log_queries"), "log__queries");
  EXPECT_EQ(MenuLabel("__"), "____");
}

}  // namespace
}  // namespace vntl::toolkit::desktop
