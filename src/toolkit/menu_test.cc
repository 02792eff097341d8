#include "toolkit/menu.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vntl::toolkit {
namespace {

// A small menu of the agent's shape.
struct Fixture {
  Menu menu;
  Item* pause = menu.AddItem("Disable VNTL", "Temporarily pause");
  Item* quarter = pause->AddSubItem("15 minutes", "Pause for 15 minutes");
  Item* hour = pause->AddSubItem("1 hour", "Pause for 1 hour");
  Item* reenable = menu.AddItem("Re-Enable VNTL", "Resume");
  Item* toggle = nullptr;
  Item* about = nullptr;
  Fixture() {
    menu.AddSeparator();
    toggle = menu.AddCheckItem("Enable DNS", "Toggle", true);
    about = menu.AddItem("About", "About text");
  }
};

TEST(MenuTest, ViewShowsEntriesInOrderWithTheirState) {
  Fixture f;
  f.reenable->SetTitle("Re-Enable VNTL (14m left)");
  f.hour->Disable();
  f.pause->Hide();
  MenuView v = f.menu.View();
  ASSERT_EQ(v.items.size(), 5u);
  EXPECT_EQ(v.items[0].title, "Disable VNTL");
  EXPECT_TRUE(v.items[0].hidden);
  ASSERT_EQ(v.items[0].children.size(), 2u);
  EXPECT_EQ(v.items[0].children[0].id, f.quarter->id());
  EXPECT_EQ(v.items[0].children[1].title, "1 hour");
  EXPECT_TRUE(v.items[0].children[1].disabled);
  EXPECT_EQ(v.items[1].title, "Re-Enable VNTL (14m left)");
  EXPECT_EQ(v.items[2].kind, ItemKind::kSeparator);
  EXPECT_EQ(v.items[3].kind, ItemKind::kCheck);
  EXPECT_TRUE(v.items[3].checked);
  EXPECT_EQ(v.items[3].tooltip, "Toggle");
  EXPECT_EQ(f.menu.Find(f.about->id()), f.about);
  EXPECT_EQ(f.menu.Find(9999), nullptr);
}

TEST(MenuTest, ChangesRaiseTheRevisionAndReachListeners) {
  Fixture f;
  std::vector<Change> seen;
  f.menu.Subscribe([&](const Change& c) { seen.push_back(c); });
  uint64_t before = f.menu.View().revision;

  f.toggle->Uncheck();
  f.toggle->Uncheck();  // no change, no news
  f.menu.SetTitle("VNTL");
  f.menu.SetTooltip("Vantrel");
  f.menu.SetIcon("png-bytes", "active");
  f.menu.SetIcon("png-bytes", "active");
  f.pause->AddCheckSubItem("24 hours", "", false);

  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].what, Change::kItem);
  EXPECT_EQ(seen[0].item, f.toggle->id());
  EXPECT_EQ(seen[1].what, Change::kTitle);
  EXPECT_EQ(seen[2].what, Change::kTooltip);
  EXPECT_EQ(seen[3].what, Change::kIcon);
  EXPECT_EQ(seen[4].what, Change::kLayout);
  EXPECT_EQ(seen[4].item, f.pause->id());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].revision, before + i + 1);
  MenuView v = f.menu.View();
  EXPECT_EQ(v.revision, before + 5);
  EXPECT_EQ(v.icon, "png-bytes");
  EXPECT_EQ(v.iconLabel, "active");
  EXPECT_FALSE(v.items[3].checked);
}

TEST(MenuTest, FindByPath) {
  Fixture f;
  f.reenable->SetTitle("Re-Enable VNTL (14m left)");
  Item* aboutUpdate = f.menu.AddItem("About box", "");
  struct Case {
    std::string path;
    Item* want;
  } cases[] = {
      {"Disable VNTL/15 minutes", f.quarter},
      {"Disable VNTL", f.pause},
      {"Re-Enable VNTL", f.reenable},             // title with a suffix
      {"Re-Enable VNTL (14m left)", f.reenable},  // the whole title
      {"About", f.about},                         // exact beats the prefix of "About box"
      {"About box", aboutUpdate},
      {"Re-Enable", f.reenable},                  // whole words of the title
      {"Re-Enable V", nullptr},                   // not a whole word
      {"Disable VNTL/2 hours", nullptr},
      {"15 minutes", nullptr},                    // not at the top level
      {"", nullptr},
      {"Disable VNTL/", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(f.menu.FindByPath(c.path), c.want) << c.path;

  f.pause->Hide();
  EXPECT_EQ(f.menu.FindByPath("Disable VNTL/15 minutes"), nullptr);
  EXPECT_EQ(f.menu.FindByPath("Disable VNTL/15 minutes", /*includeHidden=*/true), f.quarter);
  EXPECT_EQ(f.menu.FindByPath("Disable VNTL/2 hours", /*includeHidden=*/true), nullptr);
  f.menu.AddItem("Status: x", "");
  f.menu.AddItem("Status: y", "");
  EXPECT_EQ(f.menu.FindByPath("Status:"), nullptr);  // two entries match
}

}  // namespace
}  // namespace vntl::toolkit
