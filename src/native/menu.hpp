#pragma once
// The native menu bar as plain data. The menu layer above decides texts, ids and key
// equivalents; the backend renders them. Standard actions are performed by the backend itself
// on the focused window or web view (the equivalent of AppKit's responder chain); only custom
// items are reported back, by id.

#include <optional>
#include <string>
#include <vector>

#include "native/window.hpp"

namespace morvella::native {

enum class StandardAction {
  None,  // a custom item: activation is reported with its id
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  Zoom,
  BringAllToFront,
};

// A key equivalent: a lower-case letter with modifiers. `command` is the platform's primary
// modifier (Command on macOS, Control on this backend).
struct KeyEquivalent {
  char key = 0;
  bool command = false;
  bool shift = false;
  bool option = false;   // Alt
  bool control = false;  // the physical Control key in addition to `command`
  // A key without a character instead of `key`: "F1" … "F24", "Enter", "Escape", "Space", "Tab",
  // "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left",
  // "Right".
  std::string named_key{};
};

struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::optional<std::string> copyright;
  std::vector<std::string> authors;
  std::optional<std::string> credits;
};

struct MenuNode {
  enum class Kind { Submenu, Item, Separator, Check };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;  // as shown (mnemonic markers already removed)
  bool enabled = true;
  StandardAction action = StandardAction::None;
  std::optional<KeyEquivalent> key;
  std::optional<AboutMetadata> about;  // for StandardAction::About
  bool checked = false;                // for Kind::Check
  std::optional<RgbaImage> icon;       // shown before the text
  std::vector<MenuNode> children;      // for Kind::Submenu
};

// The menu bar: its children are the top-level submenus, in order.
struct MenuBar {
  std::vector<MenuNode> submenus;
  std::optional<std::string> window_menu_id;  // registered as the Windows menu
  std::optional<std::string> help_menu_id;    // registered as the Help menu
};

}  // namespace morvella::native
