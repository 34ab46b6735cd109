#pragma once
// The application menu: the menu tree with stored texts (mnemonic markers included), ids and
// standard actions, the default menu, and its conversion into the native menu bar.
//
// Command key equivalents map to Control on the GTK backend (`KeyEquivalent::command`).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/menu.hpp"
#include "support/result.hpp"

namespace morvella::window {

inline constexpr std::string_view kWindowMenuId = "__host_window_menu__";
inline constexpr std::string_view kHelpMenuId = "__host_help_menu__";

// The next generated id: the decimal text of a process-wide counter that starts at 1.
std::string next_menu_id();

// Shown form of a stored text: "&&" becomes "&", every other "&" is removed.
std::string strip_mnemonics(std::string_view stored);

struct MenuElement {
  native::MenuNode::Kind kind = native::MenuNode::Kind::Item;
  std::string id;
  std::string text;  // stored text, mnemonic markers included
  bool enabled = true;
  native::StandardAction action = native::StandardAction::None;
  std::optional<native::KeyEquivalent> key;
  std::optional<native::AboutMetadata> about;
  bool checked = false;                   // check items
  std::optional<native::RgbaImage> icon;  // icon items
  std::vector<MenuElement> children;
};

struct Menu {
  std::string id;
  std::vector<MenuElement> submenus;
  // The submenus registered as the system's Window and Help menus; absent: the submenus with the
  // fixed ids, when there are such.
  std::optional<std::string> windows_menu_id;
  std::optional<std::string> help_menu_id;
};

// A standard item; `app_name` fills the name placeholder (trimmed). Every call takes a new id.
MenuElement standard_item(native::StandardAction action, std::string_view app_name,
                          std::optional<native::AboutMetadata> about = std::nullopt);
MenuElement separator_item();
// A submenu with a generated id, or with `fixed_id` when given.
MenuElement submenu(std::string text, std::vector<MenuElement> children,
                    std::optional<std::string_view> fixed_id = std::nullopt);

// About metadata: the product name, the version as major.minor.patch (with pre-release and build
// parts when present), the packaging copyright and the publisher as the only author.
native::AboutMetadata about_metadata(std::string name, std::string version,
                                     std::optional<std::string> copyright,
                                     std::optional<std::string> publisher);

// The default menu: the application submenu (titled with the product name), File, Edit, View,
// Window and Help, created in the order that fixes the generated ids.
Menu build_default_menu(std::string_view product_name, std::string_view app_name,
                        const native::AboutMetadata& about);

native::MenuBar to_native(const Menu& menu);
// One element with its children, shown texts (for a context menu).
native::MenuNode to_native(const MenuElement& element);

// Ids of every element that the backend performs by itself (no activation notification).
std::vector<std::string> standard_item_ids(const Menu& menu);

}  // namespace morvella::window
