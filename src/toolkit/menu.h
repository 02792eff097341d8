#ifndef VNTL_TOOLKIT_MENU_H_
#define VNTL_TOOLKIT_MENU_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "toolkit/clicks.h"

// The status item as the controller draws it: icon, title, tooltip and a
// menu of entries. One model serves every toolkit: the toolkit shows it,
// the control channel prints it and clicks its entries.
namespace vntl::toolkit {

enum class ItemKind { kItem, kCheck, kSeparator };

// ItemView is a copy of one entry, with its sub-entries in menu order.
struct ItemView {
  int id = 0;  // unique within the menu, never reused, > 0
  ItemKind kind = ItemKind::kItem;
  std::string title;
  std::string tooltip;
  bool checked = false;
  bool disabled = false;
  bool hidden = false;
  std::vector<ItemView> children;

  friend bool operator==(const ItemView&, const ItemView&) = default;
};

// MenuView is a copy of the whole status item at one revision.
struct MenuView {
  uint64_t revision = 0;  // raised by every change, the icon's included
  std::string icon;       // image bytes (PNG) as last set; empty before
  std::string iconLabel;  // what the icon stands for ("active", "warning", ...)
  std::string title;
  std::string tooltip;
  std::vector<ItemView> items;  // top level, in menu order
};

// What one change touched, for toolkits that pass changes on one by one.
struct Change {
  enum What { kIcon, kTitle, kTooltip, kItem, kLayout };
  What what;
  int item = 0;  // the entry for kItem and, for kLayout, the parent (0: top level)
  uint64_t revision = 0;
};

class Menu;

// Item is the handle of one entry. It lives as long as its Menu; every
// method may be called from any thread.
class Item {
 public:
  int id() const { return id_; }

  void SetTitle(std::string_view title);
  void Check() { SetChecked(true); }
  void Uncheck() { SetChecked(false); }
  void SetChecked(bool checked);
  void Disable() { setDisabled(true); }
  void Enable() { setDisabled(false); }
  void Hide() { setHidden(true); }
  void Show() { setHidden(false); }

  // Entries below this one; they appear in the order added.
  Item* AddSubItem(std::string_view title, std::string_view tooltip);
  Item* AddCheckSubItem(std::string_view title, std::string_view tooltip, bool checked);

  // A copy of the entry as it is now.
  ItemView View() const;

  // The entry's clicks (see Clicks for the busy rule).
  Clicks& clicks() { return clicks_; }

 private:
  friend class Menu;
  Item(Menu* menu, int id) : menu_(menu), id_(id) {}
  void setDisabled(bool disabled);
  void setHidden(bool hidden);

  Menu* const menu_;
  const int id_;
  Clicks clicks_;
};

// Menu holds the status item's state under one lock. Changes may come from
// any thread; each one raises the revision and is then passed to the
// listeners, on the changing thread and outside the lock, so a listener
// may read the menu but must not block for long.
class Menu {
 public:
  using Listener = std::function<void(const Change&)>;

  Menu();
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // Top-level entries, in the order added.
  Item* AddItem(std::string_view title, std::string_view tooltip) EXCLUDES(mu_);
  Item* AddCheckItem(std::string_view title, std::string_view tooltip, bool checked) EXCLUDES(mu_);
  void AddSeparator() EXCLUDES(mu_);

  // The status item itself. The icon is a normal (not a template) image;
  // label names it for people reading the menu as text.
  void SetIcon(std::string png, std::string_view label = "") EXCLUDES(mu_);
  void SetTitle(std::string_view title) EXCLUDES(mu_);
  void SetTooltip(std::string_view tooltip) EXCLUDES(mu_);

  MenuView View() const EXCLUDES(mu_);
  ItemView ItemOf(int id) const EXCLUDES(mu_);
  // The entry with that id; nullptr when there is none.
  Item* Find(int id) EXCLUDES(mu_);

  // Finds a visible entry by its path of titles, parents first, joined by
  // "/" ("Disable VNTL/15 minutes"). At each level an exact title wins;
  // otherwise the one visible entry whose title begins with the text
  // followed by a space ("Re-Enable VNTL" finds "Re-Enable VNTL (14m
  // left)"). nullptr when nothing or more than one entry matches, or when
  // an entry on the way is hidden. With includeHidden, hidden entries
  // count like visible ones, so a caller can tell a hidden entry from a
  // missing one.
  Item* FindByPath(std::string_view path, bool includeHidden = false) EXCLUDES(mu_);

  // Adds a listener for every later change. Call before changes begin
  // (listeners are not removed).
  void Subscribe(Listener listener) EXCLUDES(mu_);

 private:
  friend class Item;
  struct Node;

  Item* add(int parent, ItemKind kind, std::string_view title, std::string_view tooltip, bool checked)
      EXCLUDES(mu_);
  // Applies fn to the entry's node, then tells the listeners.
  void update(int id, Change::What what, const std::function<bool(Node&)>& fn) EXCLUDES(mu_);
  void notify(const Change& change) EXCLUDES(mu_);
  ItemView viewLocked(const Node& node) const REQUIRES(mu_);
  Node* nodeLocked(int id) REQUIRES(mu_);

  mutable common::Mutex mu_;
  std::vector<std::unique_ptr<Node>> nodes_ GUARDED_BY(mu_);  // index id - 1
  std::vector<int> top_ GUARDED_BY(mu_);
  uint64_t revision_ GUARDED_BY(mu_) = 0;
  std::string icon_ GUARDED_BY(mu_);
  std::string iconLabel_ GUARDED_BY(mu_);
  std::string title_ GUARDED_BY(mu_);
  std::string tooltip_ GUARDED_BY(mu_);
  std::vector<Listener> listeners_ GUARDED_BY(mu_);
};

}  // namespace vntl::toolkit

#endif  // VNTL_TOOLKIT_MENU_H_
