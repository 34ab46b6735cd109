#pragma once
// The menus and items a page builds: one `MenuEntry` per menu, submenu or item, shared between
// the handle tables that name it by rid and the menus that hold it (an item may sit in several
// menus; a submenu may never hold itself or a menu that holds it).
//
//   auto menu = make_entry(MenuKind::Menu, "");                 // a generated id
//   auto file = make_entry(MenuKind::Submenu, "file");
//   Status added = insert_items(*menu, 0, {file});
//   window::Menu bar = to_window_menu(*menu, {});               // for the application menu
//
// Entries are plain records, read and changed on the main thread only (by the menu component).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_channel.hpp"
#include "bridge/resources/handle_table.hpp"
#include "native/menu.hpp"
#include "support/json_reader.hpp"
#include "window/menu.hpp"

namespace morvella::bridge::catalogue {

enum class MenuKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

// "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
std::string_view kind_name(MenuKind kind);
Status read_json(const json::Reader& reader, const json::Value& value, MenuKind& out);
// Menus and submenus hold items.
inline bool holds_items(MenuKind kind) {
  return kind == MenuKind::Menu || kind == MenuKind::Submenu;
}

class MenuEntry final : public Resource {
 public:
  MenuEntry(MenuKind kind, std::string id) : kind(kind), id(std::move(id)) {}

  const MenuKind kind;
  const std::string id;
  std::string text;  // stored form: "&" marks a mnemonic, "&&" is a literal ampersand
  bool enabled = true;
  bool checked = false;                      // Check
  std::optional<native::KeyEquivalent> key;  // MenuItem, Check, Icon; Predefined: its own
  std::optional<native::RgbaImage> icon;     // Icon
  native::StandardAction action = native::StandardAction::None;  // Predefined
  bool separator = false;                                        // Predefined
  std::optional<native::AboutMetadata> about;                    // Predefined About
  std::vector<std::shared_ptr<MenuEntry>> children;              // Menu, Submenu
  // Where activations go: the channel given when the entry (or the menu it was made with) was
  // made; none for entries the host made (the default menu).
  std::shared_ptr<PageChannel> channel;
  // The rid of this entry in each web view's table that has one (it may have been closed since).
  std::map<std::string, std::uint32_t, std::less<>> rids;
};

using EntryPtr = std::shared_ptr<MenuEntry>;

// A new entry; an empty id takes the next generated menu id.
EntryPtr make_entry(MenuKind kind, std::string id);
// A predefined item with its standard text and key (`app_name` fills the name placeholder);
// `std::nullopt` action makes a separator.
EntryPtr make_predefined(std::optional<native::StandardAction> action, std::string id,
                         std::string_view app_name,
                         std::optional<native::AboutMetadata> about = std::nullopt);

// Whether `item` is `root` or sits anywhere below it.
bool contains(const MenuEntry& root, const MenuEntry& item);

// Adds `items` at `position` (0 … number of items) in one step: nothing is added when any of
// them fails. Failures: "a {kind} has no items", "a Menu cannot be an item of another menu",
// "a submenu cannot hold itself or a menu that holds it",
// "position {p} is out of range for a menu of {n} items".
Status insert_items(MenuEntry& parent, std::size_t position, const std::vector<EntryPtr>& items);
// Takes out the first occurrence of `item`; "item {id} is not in this menu" when there is none.
Status remove_item(MenuEntry& parent, const MenuEntry& item);
// Takes out the item at `position`; null when there is none.
EntryPtr remove_at(MenuEntry& parent, std::size_t position);
// The first item directly in `parent` with that id, or null.
EntryPtr find_item(const MenuEntry& parent, std::string_view id);

// The form the window layer installs and shows. `windows_menu` and `help_menu` are the submenus
// registered as the system's Window and Help menus, when the page chose them.
struct SystemMenus {
  const MenuEntry* windows_menu = nullptr;
  const MenuEntry* help_menu = nullptr;
};
window::Menu to_window_menu(const MenuEntry& menu, SystemMenus system);
window::MenuElement to_element(const MenuEntry& entry);
// The other way: the menu the shell installed at start-up, as entries the page can hold.
EntryPtr from_window_menu(const window::Menu& menu);

}  // namespace morvella::bridge::catalogue
