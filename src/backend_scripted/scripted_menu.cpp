// Window menus and context menus of the scripted backend: recorded, never shown.
#include "backend_scripted/scripted_application.hpp"

namespace morvella::backend_scripted {

// Keyed by the window's address. Passing no menu removes the entry, which makes `window_menu`
// answer null again.
Status ScriptedApplication::set_window_menu(native::Window& window,
                                            std::optional<native::MenuBar> menu) {
  record("set_window_menu " + window.title());
  if (menu) {
    window_menus_[&window] = std::move(*menu);
  } else {
    window_menus_.erase(&window);
  }
  return {};
}

// Succeeds at once without choosing an item; a test plays the choice with `activate_menu_item`.
Status ScriptedApplication::popup_menu(native::Window& window, const native::MenuNode& menu,
                                       std::optional<native::PhysicalPosition> position) {
  record("popup_menu " + window.title());
  popups_.push_back(Popup{menu, position});
  return {};
}

// Compares the address without dereferencing it. The returned pointer stays valid until that
// window's entry is removed.
const native::MenuBar* ScriptedApplication::window_menu(const native::Window* window) const {
  auto found = window_menus_.find(window);
  return found == window_menus_.end() ? nullptr : &found->second;
}

}  // namespace morvella::backend_scripted
