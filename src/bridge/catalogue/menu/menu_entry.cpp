/*
 * Keeps menus as a tree of shared entries that can be edited, and converts that tree to and from
 * the window layer's plain menu values. Entries are made from a kind or a standard action, changed
 * through the insert and remove functions, and then copied out whole by `to_window_menu`;
 * `from_window_menu` goes the other way. Because the copies share nothing with the tree's
 * structure, an edit shows in a native menu only after a new conversion is installed.
 */
#include "bridge/catalogue/menu/menu_entry.hpp"

#include <algorithm>

namespace morvella::bridge::catalogue {
namespace {

// The position of a name is the numeric value of its `MenuKind`: `kind_name` indexes by it and
// `read_json` casts back from it, so the two orders must match.
const std::vector<std::string_view>& kind_names() {
  static const std::vector<std::string_view> names{"Menu",  "Submenu", "MenuItem",
                                                   "Check", "Icon",    "Predefined"};
  return names;
}

// Copies an element and its children into new entries. The page's kinds are finer than the native
// ones: a native Item becomes Predefined if it has a standard action, otherwise Icon if it has an
// icon, otherwise MenuItem.
EntryPtr from_element(const window::MenuElement& element) {
  using Kind = native::MenuNode::Kind;
  EntryPtr entry;
  switch (element.kind) {
    case Kind::Submenu:
      entry = std::make_shared<MenuEntry>(MenuKind::Submenu, element.id);
      for (const auto& child : element.children) entry->children.push_back(from_element(child));
      break;
    case Kind::Separator:
      entry = std::make_shared<MenuEntry>(MenuKind::Predefined, element.id);
      entry->separator = true;
      break;
    case Kind::Check:
      entry = std::make_shared<MenuEntry>(MenuKind::Check, element.id);
      entry->checked = element.checked;
      break;
    case Kind::Item:
      entry = std::make_shared<MenuEntry>(element.action == native::StandardAction::None
                                              ? (element.icon ? MenuKind::Icon : MenuKind::MenuItem)
                                              : MenuKind::Predefined,
                                          element.id);
      entry->action = element.action;
      entry->about = element.about;
      entry->icon = element.icon;
      break;
  }
  entry->text = element.text;
  entry->enabled = element.enabled;
  entry->key = element.key;
  return entry;
}

}  // namespace

std::string_view kind_name(MenuKind kind) { return kind_names()[static_cast<std::size_t>(kind)]; }

Status read_json(const json::Reader& reader, const json::Value& value, MenuKind& out) {
  auto index = MORVELLA_TRY(json::read_variant(reader, value, kind_names()));
  out = static_cast<MenuKind>(index);
  return {};
}

// An empty id is replaced by a generated one.
EntryPtr make_entry(MenuKind kind, std::string id) {
  if (id.empty()) id = window::next_menu_id();
  return std::make_shared<MenuEntry>(kind, std::move(id));
}

// No action means a separator.
EntryPtr make_predefined(std::optional<native::StandardAction> action, std::string id,
                         std::string_view app_name, std::optional<native::AboutMetadata> about) {
  // The window layer's standard items know every text and key; their generated id serves when
  // the page gave none.
  window::MenuElement standard = action ? window::standard_item(*action, app_name, std::move(about))
                                        : window::separator_item();
  if (!id.empty()) standard.id = std::move(id);
  return from_element(standard);
}

// Compares addresses, not ids, and counts the root as containing itself.
bool contains(const MenuEntry& root, const MenuEntry& item) {
  if (&root == &item) return true;
  return std::any_of(root.children.begin(), root.children.end(),
                     [&](const EntryPtr& child) { return contains(*child, item); });
}

Status insert_items(MenuEntry& parent, std::size_t position, const std::vector<EntryPtr>& items) {
  if (!holds_items(parent.kind)) {
    return fail("a " + std::string(kind_name(parent.kind)) + " has no items");
  }
  // Every item is checked before the list is touched, so a refusal leaves the parent unchanged.
  // Putting A into B is refused if A is B or holds B at any depth.
  for (const EntryPtr& item : items) {
    if (item->kind == MenuKind::Menu) return fail("a Menu cannot be an item of another menu");
    // A cycle would make every walk of the tree endless.
    if (contains(*item, parent))
      return fail("a submenu cannot hold itself or a menu that holds it");
  }
  // A position equal to the size is valid and appends.
  if (position > parent.children.size()) {
    return fail("position " + std::to_string(position) + " is out of range for a menu of " +
                std::to_string(parent.children.size()) + " items");
  }
  parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(position),
                         items.begin(), items.end());
  return {};
}

// Searches direct children only and removes the first match, so an item inserted twice stays once.
Status remove_item(MenuEntry& parent, const MenuEntry& item) {
  auto found = std::find_if(parent.children.begin(), parent.children.end(),
                            [&](const EntryPtr& child) { return child.get() == &item; });
  if (found == parent.children.end()) return fail("item " + item.id + " is not in this menu");
  parent.children.erase(found);
  return {};
}

// Out of range gives null. The pointer is copied before the erase, which keeps the entry alive for
// the caller.
EntryPtr remove_at(MenuEntry& parent, std::size_t position) {
  if (position >= parent.children.size()) return nullptr;
  EntryPtr item = parent.children[position];
  parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(position));
  return item;
}

// Looks at direct children only; with duplicate ids the first wins.
EntryPtr find_item(const MenuEntry& parent, std::string_view id) {
  for (const EntryPtr& child : parent.children) {
    if (child->id == id) return child;
  }
  return nullptr;
}

window::MenuElement to_element(const MenuEntry& entry) {
  using Kind = native::MenuNode::Kind;
  window::MenuElement element;
  element.id = entry.id;
  element.text = entry.text;
  element.enabled = entry.enabled;
  element.key = entry.key;
  switch (entry.kind) {
    // The native side has no separate kind for a whole menu, so it becomes a Submenu, as when a
    // Menu's content is shown by itself.
    case MenuKind::Menu:
    case MenuKind::Submenu:
      element.kind = Kind::Submenu;
      for (const EntryPtr& child : entry.children) element.children.push_back(to_element(*child));
      break;
    case MenuKind::Check:
      element.kind = Kind::Check;
      element.checked = entry.checked;
      break;
    // Icon and MenuItem set no kind and keep the element's default.
    case MenuKind::Icon:
      element.icon = entry.icon;
      break;
    case MenuKind::MenuItem:
      break;
    case MenuKind::Predefined:
      element.kind = entry.separator ? Kind::Separator : Kind::Item;
      element.action = entry.action;
      element.about = entry.about;
      break;
  }
  return element;
}

window::Menu to_window_menu(const MenuEntry& menu, SystemMenus system) {
  window::Menu out;
  out.id = menu.id;
  for (const EntryPtr& child : menu.children) out.submenus.push_back(to_element(*child));
  // A chosen submenu counts only in the menu that holds it; elsewhere the fixed ids still do.
  auto holds = [&](const MenuEntry* submenu) {
    // The id lookup must lead to the very same entry, so another submenu that merely shares the id
    // does not count.
    return submenu != nullptr && find_item(menu, submenu->id).get() == submenu;
  };
  if (holds(system.windows_menu)) out.windows_menu_id = system.windows_menu->id;
  if (holds(system.help_menu)) out.help_menu_id = system.help_menu->id;
  return out;
}

// Only the id and the submenus are taken over; the windows and help menu ids are not.
EntryPtr from_window_menu(const window::Menu& menu) {
  auto entry = std::make_shared<MenuEntry>(MenuKind::Menu, menu.id);
  for (const auto& submenu : menu.submenus) entry->children.push_back(from_element(submenu));
  return entry;
}

}  // namespace morvella::bridge::catalogue
