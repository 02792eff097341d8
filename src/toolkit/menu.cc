#include "toolkit/menu.h"

#include <utility>

namespace vntl::toolkit {

struct Menu::Node {
  ItemKind kind = ItemKind::kItem;
  std::string title;
  std::string tooltip;
  bool checked = false;
  bool disabled = false;
  bool hidden = false;
  int parent = 0;
  std::vector<int> children;
  std::unique_ptr<Item> item;  // none for separators
};

void Item::SetTitle(std::string_view title) {
  menu_->update(id_, Change::kItem, [&](Menu::Node& n) {
    if (n.title == title) return false;
    n.title = std::string(title);
    return true;
  });
}

void Item::SetChecked(bool checked) {
  menu_->update(id_, Change::kItem, [&](Menu::Node& n) { return std::exchange(n.checked, checked) != checked; });
}

void Item::setDisabled(bool disabled) {
  menu_->update(id_, Change::kItem, [&](Menu::Node& n) { return std::exchange(n.disabled, disabled) != disabled; });
}

void Item::setHidden(bool hidden) {
  menu_->update(id_, Change::kItem, [&](Menu::Node& n) { return std::exchange(n.hidden, hidden) != hidden; });
}

Item* Item::AddSubItem(std::string_view title, std::string_view tooltip) {
  return menu_->add(id_, ItemKind::kItem, title, tooltip, false);
}

Item* Item::AddCheckSubItem(std::string_view title, std::string_view tooltip, bool checked) {
  return menu_->add(id_, ItemKind::kCheck, title, tooltip, checked);
}

ItemView Item::View() const { return menu_->ItemOf(id_); }

Menu::Menu() = default;
Menu::~Menu() = default;

Item* Menu::AddItem(std::string_view title, std::string_view tooltip) {
  return add(0, ItemKind::kItem, title, tooltip, false);
}

Item* Menu::AddCheckItem(std::string_view title, std::string_view tooltip, bool checked) {
  return add(0, ItemKind::kCheck, title, tooltip, checked);
}

void Menu::AddSeparator() { add(0, ItemKind::kSeparator, "", "", false); }

Item* Menu::add(int parent, ItemKind kind, std::string_view title, std::string_view tooltip, bool checked) {
  Item* item = nullptr;
  Change change{Change::kLayout, parent, 0};
  {
    common::MutexLock lock(mu_);
    auto node = std::make_unique<Node>();
    const int id = static_cast<int>(nodes_.size()) + 1;
    node->kind = kind;
    node->title = std::string(title);
    node->tooltip = std::string(tooltip);
    node->checked = checked;
    node->parent = parent;
    if (kind != ItemKind::kSeparator) {
      node->item.reset(new Item(this, id));
      item = node->item.get();
    }
    if (parent == 0) {
      top_.push_back(id);
    } else {
      nodeLocked(parent)->children.push_back(id);
    }
    nodes_.push_back(std::move(node));
    change.revision = ++revision_;
  }
  notify(change);
  return item;
}

void Menu::update(int id, Change::What what, const std::function<bool(Node&)>& fn) {
  Change change{what, id, 0};
  {
    common::MutexLock lock(mu_);
    Node* node = nodeLocked(id);
    // Setting what is already there changes nothing a toolkit must redraw.
    if (node == nullptr || !fn(*node)) return;
    change.revision = ++revision_;
  }
  notify(change);
}

void Menu::notify(const Change& change) {
  std::vector<Listener> listeners;
  {
    common::MutexLock lock(mu_);
    listeners = listeners_;
  }
  for (const Listener& l : listeners) l(change);
}

void Menu::SetIcon(std::string png, std::string_view label) {
  Change change{Change::kIcon, 0, 0};
  {
    common::MutexLock lock(mu_);
    if (icon_ == png && iconLabel_ == label) return;
    icon_ = std::move(png);
    iconLabel_ = std::string(label);
    change.revision = ++revision_;
  }
  notify(change);
}

void Menu::SetTitle(std::string_view title) {
  Change change{Change::kTitle, 0, 0};
  {
    common::MutexLock lock(mu_);
    if (title_ == title) return;
    title_ = std::string(title);
    change.revision = ++revision_;
  }
  notify(change);
}

void Menu::SetTooltip(std::string_view tooltip) {
  Change change{Change::kTooltip, 0, 0};
  {
    common::MutexLock lock(mu_);
    if (tooltip_ == tooltip) return;
    tooltip_ = std::string(tooltip);
    change.revision = ++revision_;
  }
  notify(change);
}

Menu::Node* Menu::nodeLocked(int id) {
  if (id <= 0 || static_cast<size_t>(id) > nodes_.size()) return nullptr;
  return nodes_[static_cast<size_t>(id) - 1].get();
}

ItemView Menu::viewLocked(const Node& node) const {
  ItemView v;
  v.kind = node.kind;
  v.title = node.title;
  v.tooltip = node.tooltip;
  v.checked = node.checked;
  v.disabled = node.disabled;
  v.hidden = node.hidden;
  for (int child : node.children) {
    v.children.push_back(viewLocked(*nodes_[static_cast<size_t>(child) - 1]));
    v.children.back().id = child;
  }
  return v;
}

MenuView Menu::View() const {
  common::MutexLock lock(mu_);
  MenuView v;
  v.revision = revision_;
  v.icon = icon_;
  v.iconLabel = iconLabel_;
  v.title = title_;
  v.tooltip = tooltip_;
  for (int id : top_) {
    v.items.push_back(viewLocked(*nodes_[static_cast<size_t>(id) - 1]));
    v.items.back().id = id;
  }
  return v;
}

ItemView Menu::ItemOf(int id) const {
  common::MutexLock lock(mu_);
  if (id <= 0 || static_cast<size_t>(id) > nodes_.size()) return {};
  ItemView v = viewLocked(*nodes_[static_cast<size_t>(id) - 1]);
  v.id = id;
  return v;
}

Item* Menu::Find(int id) {
  common::MutexLock lock(mu_);
  Node* node = nodeLocked(id);
  return node == nullptr ? nullptr : node->item.get();
}

namespace {

// The one entry among ids that the path segment names; 0 when none or
// more than one does.
template <typename NodeOf>
int matchSegment(const std::vector<int>& ids, std::string_view segment, bool includeHidden, const NodeOf& nodeOf) {
  int prefixMatch = 0;
  int prefixCount = 0;
  for (int id : ids) {
    const auto& n = nodeOf(id);
    if (n.kind == ItemKind::kSeparator || (n.hidden && !includeHidden)) continue;
    if (n.title == segment) return id;
    if (n.title.size() > segment.size() && n.title.starts_with(segment) && n.title[segment.size()] == ' ') {
      prefixMatch = id;
      ++prefixCount;
    }
  }
  return prefixCount == 1 ? prefixMatch : 0;
}

}  // namespace

Item* Menu::FindByPath(std::string_view path, bool includeHidden) {
  common::MutexLock lock(mu_);
  auto nodeOf = [this](int id) -> const Node& {
    mu_.AssertHeld();
    return *nodes_[static_cast<size_t>(id) - 1];
  };
  const std::vector<int>* level = &top_;
  Node* found = nullptr;
  while (true) {
    size_t slash = path.find('/');
    int id = matchSegment(*level, path.substr(0, slash), includeHidden, nodeOf);
    if (id == 0) return nullptr;
    found = nodeLocked(id);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
    level = &found->children;
  }
  return found->item.get();
}

void Menu::Subscribe(Listener listener) {
  common::MutexLock lock(mu_);
  listeners_.push_back(std::move(listener));
}

}  // namespace vntl::toolkit
