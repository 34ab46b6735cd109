/*
 * Builds menus as plain element trees and converts them into the native nodes a menu bar is made
 * from. Constructors give elements their ids from one process-wide counter, so the order in which
 * elements are created decides the numbers. Labels keep their "&" mnemonic marks in the element
 * tree and lose them only in the conversion. The conversion also finds the Window and Help
 * submenus by id, so that the native bar can point at them.
 */
#include "window/menu.hpp"

#include <atomic>

namespace morvella::window {
namespace {

using native::KeyEquivalent;
using native::StandardAction;

// Atomic, so that ids stay distinct even when menus are built on several threads. fetch_add
// returns the old value, which makes the first id "1".
std::atomic<unsigned long long> menu_id_counter{1};

// Text of nothing but whitespace gives an empty string. For "  App " first is 2 and last is 4, so
// 3 characters are kept.
std::string trim(std::string_view text) {
  const char* space = " \t\n\r\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(space);
  return std::string(text.substr(first, last - first + 1));
}

KeyEquivalent command_key(char key) { return KeyEquivalent{.key = key, .command = true}; }

struct StandardInfo {
  std::string text;
  std::optional<KeyEquivalent> key;
};

// The label and shortcut of a standard action. Only About, Hide and Quit use the name, and None
// yields an empty label without a key.
StandardInfo info_of(StandardAction action, const std::string& name) {
  switch (action) {
    case StandardAction::About:
      return {"About " + name, std::nullopt};
    case StandardAction::Services:
      return {"Services", std::nullopt};
    case StandardAction::Hide:
      return {"Hide " + name, command_key('h')};
    case StandardAction::HideOthers:
      // Option sets this apart from Hide, which has the same letter with Command alone.
      return {"Hide Others", KeyEquivalent{.key = 'h', .command = true, .option = true}};
    case StandardAction::ShowAll:
      return {"Show All", std::nullopt};
    case StandardAction::Quit:
      return {"Quit " + name, command_key('q')};
    case StandardAction::CloseWindow:
      return {"C&lose Window", command_key('w')};
    case StandardAction::Undo:
      return {"Undo", command_key('z')};
    case StandardAction::Redo:
      return {"Redo", KeyEquivalent{.key = 'z', .command = true, .shift = true}};
    case StandardAction::Cut:
      return {"Cu&t", command_key('x')};
    case StandardAction::Copy:
      return {"&Copy", command_key('c')};
    case StandardAction::Paste:
      return {"&Paste", command_key('v')};
    case StandardAction::SelectAll:
      return {"Select &All", command_key('a')};
    case StandardAction::ToggleFullScreen:
      return {"Toggle Full Screen", KeyEquivalent{.key = 'f', .command = true, .control = true}};
    case StandardAction::Minimize:
      return {"&Minimize", command_key('m')};
    case StandardAction::Zoom:
      return {"Zoom", std::nullopt};
    case StandardAction::BringAllToFront:
      return {"Bring All to Front", std::nullopt};
    case StandardAction::None:
      break;
  }
  return {"", std::nullopt};
}

// Copies an element and, recursively, its children in order. The text is the one field that
// changes: "C&lose Window" becomes "Close Window".
native::MenuNode node_of(const MenuElement& element) {
  native::MenuNode node;
  node.kind = element.kind;
  node.id = element.id;
  node.text = strip_mnemonics(element.text);
  node.enabled = element.enabled;
  node.action = element.action;
  node.key = element.key;
  node.about = element.about;
  node.checked = element.checked;
  node.icon = element.icon;
  for (const auto& child : element.children) node.children.push_back(node_of(child));
  return node;
}

// Walks depth first, a parent before its children. Separators and submenus add no id of their own,
// but the children of a submenu are still searched.
void collect_standard(const MenuElement& element, std::vector<std::string>& ids) {
  if (element.kind == native::MenuNode::Kind::Item && element.action != StandardAction::None) {
    ids.push_back(element.id);
  }
  for (const auto& child : element.children) collect_standard(child, ids);
}

}  // namespace

std::string next_menu_id() { return std::to_string(menu_id_counter.fetch_add(1)); }

// A doubled "&" stands for one literal character, and a single one is dropped, also at the end of
// the text. So "Cu&t" gives "Cut" and "A && B" gives "A & B".
std::string strip_mnemonics(std::string_view stored) {
  std::string shown;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != '&') {
      shown += stored[i];
    } else if (i + 1 < stored.size() && stored[i + 1] == '&') {
      shown += '&';
      // Skips the second "&" of the pair, which would otherwise be read as the start of another
      // mark.
      ++i;
    }
  }
  return shown;
}

MenuElement standard_item(StandardAction action, std::string_view app_name,
                          std::optional<native::AboutMetadata> about) {
  auto info = info_of(action, trim(app_name));
  MenuElement item;
  item.id = next_menu_id();
  item.text = std::move(info.text);
  item.action = action;
  item.key = info.key;
  // Metadata passed along with another action is ignored.
  if (action == StandardAction::About) item.about = std::move(about);
  return item;
}

MenuElement separator_item() {
  MenuElement item;
  item.kind = native::MenuNode::Kind::Separator;
  item.id = next_menu_id();
  return item;
}

MenuElement submenu(std::string text, std::vector<MenuElement> children,
                    std::optional<std::string_view> fixed_id) {
  MenuElement menu;
  menu.kind = native::MenuNode::Kind::Submenu;
  // A fixed id takes no number from the counter. The children were built before this call, so
  // their generated ids are lower than the submenu's own.
  menu.id = fixed_id ? std::string(*fixed_id) : next_menu_id();
  menu.text = std::move(text);
  menu.children = std::move(children);
  return menu;
}

native::AboutMetadata about_metadata(std::string name, std::string version,
                                     std::optional<std::string> copyright,
                                     std::optional<std::string> publisher) {
  native::AboutMetadata about;
  about.name = std::move(name);
  about.version = std::move(version);
  about.copyright = std::move(copyright);
  // The publisher is listed as the only author; without one the list gets no entry.
  if (publisher) about.authors.push_back(*publisher);
  return about;
}

// With the counter at 1, the Window items take 1 to 4 and the fixed ids of Window and Help take
// none. The application items take 5 to 12 and their submenu 13, File ends at 15, Edit at 23, View
// at 25, and the menu itself gets 26. Adding or moving an item shifts each generated id after it.
Menu build_default_menu(std::string_view product_name, std::string_view app_name,
                        const native::AboutMetadata& about) {
  using A = StandardAction;
  auto item = [&](A action) { return standard_item(action, app_name); };

  // The Window and Help submenus come first: their creation order fixes the generated ids.
  std::vector<MenuElement> window_items;
  window_items.push_back(item(A::Minimize));
  window_items.push_back(item(A::Zoom));
  window_items.push_back(separator_item());
  window_items.push_back(item(A::CloseWindow));
  auto window_menu = submenu("Window", std::move(window_items), kWindowMenuId);
  auto help_menu = submenu("Help", {}, kHelpMenuId);

  std::vector<MenuElement> app_items;
  app_items.push_back(standard_item(A::About, app_name, about));
  app_items.push_back(separator_item());
  app_items.push_back(item(A::Services));
  app_items.push_back(separator_item());
  app_items.push_back(item(A::Hide));
  app_items.push_back(item(A::HideOthers));
  app_items.push_back(separator_item());
  app_items.push_back(item(A::Quit));
  auto app_menu = submenu(std::string(product_name), std::move(app_items));

  auto file_menu = submenu("File", {item(A::CloseWindow)});
  std::vector<MenuElement> edit_items;
  edit_items.push_back(item(A::Undo));
  edit_items.push_back(item(A::Redo));
  edit_items.push_back(separator_item());
  edit_items.push_back(item(A::Cut));
  edit_items.push_back(item(A::Copy));
  edit_items.push_back(item(A::Paste));
  edit_items.push_back(item(A::SelectAll));
  auto edit_menu = submenu("Edit", std::move(edit_items));
  auto view_menu = submenu("View", {item(A::ToggleFullScreen)});

  // The order on the bar is set here and is independent of the creation order above.
  Menu menu;
  menu.submenus.push_back(std::move(app_menu));
  menu.submenus.push_back(std::move(file_menu));
  menu.submenus.push_back(std::move(edit_menu));
  menu.submenus.push_back(std::move(view_menu));
  menu.submenus.push_back(std::move(window_menu));
  menu.submenus.push_back(std::move(help_menu));
  menu.id = next_menu_id();
  return menu;
}

native::MenuBar to_native(const Menu& menu) {
  native::MenuBar bar;
  for (const auto& submenu : menu.submenus) {
    bar.submenus.push_back(node_of(submenu));
    // An id set on the menu replaces the fixed default. Only top-level submenus are compared, and
    // if several match, the last one wins.
    if (submenu.id == menu.windows_menu_id.value_or(std::string(kWindowMenuId))) {
      bar.window_menu_id = submenu.id;
    }
    if (submenu.id == menu.help_menu_id.value_or(std::string(kHelpMenuId))) {
      bar.help_menu_id = submenu.id;
    }
  }
  return bar;
}

native::MenuNode to_native(const MenuElement& element) { return node_of(element); }

// The ids come in menu order, top-level submenus from first to last.
std::vector<std::string> standard_item_ids(const Menu& menu) {
  std::vector<std::string> ids;
  for (const auto& submenu : menu.submenus) collect_standard(submenu, ids);
  return ids;
}

}  // namespace morvella::window
