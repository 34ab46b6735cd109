#include "backend_gtk/gtk_menu.hpp"

#include "backend_gtk/gtk_web_view.hpp"
#include "backend_gtk/gtk_window.hpp"

namespace morvella::backend_gtk {
namespace {

using native::MenuNode;
using native::StandardAction;

// What an activated item needs; owned by the item (freed when the item is destroyed).
struct ItemAction {
  Backend* backend;
  GtkWindowImpl* window;
  StandardAction action;
  std::string id;
  std::optional<native::AboutMetadata> about;
};

void run_editing_command(GtkWindowImpl& window, const char* command) {
  if (GtkWebViewImpl* view = window.web_view()) view->execute_editing_command(command);
}

void perform(const ItemAction& item) {
  Backend& backend = *item.backend;
  GtkWindowImpl& window = *item.window;
  GtkWindow* gtk_window = window.gtk_window();
  switch (item.action) {
    case StandardAction::None:
      backend.menu_activated(item.id);
      break;
    case StandardAction::About:
      backend.show_about(item.about.value_or(native::AboutMetadata{}));
      break;
    case StandardAction::Services:    // an empty submenu: the desktop offers no services here
    case StandardAction::HideOthers:  // no equivalent: X11 clients do not hide each other
      break;
    case StandardAction::Hide:  // hiding the application becomes iconifying its windows
      for (GtkWindowImpl* w : backend.windows()) gtk_window_iconify(w->gtk_window());
      break;
    case StandardAction::ShowAll:
      for (GtkWindowImpl* w : backend.windows()) gtk_window_deiconify(w->gtk_window());
      break;
    case StandardAction::BringAllToFront:
      for (GtkWindowImpl* w : backend.windows()) gtk_window_present(w->gtk_window());
      break;
    case StandardAction::Quit:
      backend.terminate();
      break;
    case StandardAction::CloseWindow:  // asks, like the close button; never closes directly
      window.request_close();
      break;
    case StandardAction::Undo:
      run_editing_command(window, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardAction::Redo:
      run_editing_command(window, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardAction::Cut:
      run_editing_command(window, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardAction::Copy:
      run_editing_command(window, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardAction::Paste:
      run_editing_command(window, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardAction::SelectAll:
      run_editing_command(window, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardAction::ToggleFullScreen:
      window.set_fullscreen(!window.is_fullscreen());
      break;
    case StandardAction::Minimize:
      gtk_window_iconify(gtk_window);
      break;
    case StandardAction::Zoom:  // macOS zoom toggles between the user and the largest frame
      window.set_maximized(!window.is_maximized());
      break;
  }
}

void on_activate(GtkMenuItem*, gpointer data) { perform(*static_cast<ItemAction*>(data)); }

void add_accelerator(GtkWidget* item, GtkAccelGroup* group, const MenuNode& node) {
  const native::KeyEquivalent& key = *node.key;
  if (key.key == 0) return;
  guint keyval = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(key.key)));
  int modifiers = 0;
  if (key.command || key.control) modifiers |= GDK_CONTROL_MASK;
  if (key.shift) modifiers |= GDK_SHIFT_MASK;
  if (key.option) modifiers |= GDK_MOD1_MASK;
  if (node.action == StandardAction::ToggleFullScreen) {
    // Full screen takes this desktop's own key. Its macOS key, Control-Command-F, would collapse
    // into plain Control+F here, and accelerators run before the web view sees a key, so pages
    // would lose their own search.
    keyval = GDK_KEY_F11;
    modifiers = 0;
  }
  gtk_widget_add_accelerator(item, "activate", group, keyval,
                             static_cast<GdkModifierType>(modifiers), GTK_ACCEL_VISIBLE);
}

GtkWidget* build_item(Backend& backend, GtkWindowImpl& window, GtkAccelGroup* group,
                      const MenuNode& node);

GtkWidget* build_submenu(Backend& backend, GtkWindowImpl& window, GtkAccelGroup* group,
                         const MenuNode& node) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), group);
  for (const MenuNode& child : node.children) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(backend, window, group, child));
  }
  return menu;
}

GtkWidget* build_item(Backend& backend, GtkWindowImpl& window, GtkAccelGroup* group,
                      const MenuNode& node) {
  if (node.kind == MenuNode::Kind::Separator) return gtk_separator_menu_item_new();
  // Texts arrive without mnemonic markers, so a plain label (an underscore stays visible).
  GtkWidget* item = gtk_menu_item_new_with_label(node.text.c_str());
  gtk_widget_set_sensitive(item, node.enabled);
  if (node.kind == MenuNode::Kind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_submenu(backend, window, group, node));
    return item;
  }
  if (node.action == StandardAction::Services) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), gtk_menu_new());
    return item;
  }
  auto* action = new ItemAction{&backend, &window, node.action, node.id, node.about};
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_activate), action,
      [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags(0));
  if (node.key) add_accelerator(item, group, node);
  return item;
}

}  // namespace

GtkWidget* build_menu_bar(Backend& backend, GtkWindowImpl& window, GtkAccelGroup* accel_group) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const MenuNode& submenu : backend.menu().submenus) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(backend, window, accel_group, submenu));
  }
  return bar;
}

}  // namespace morvella::backend_gtk
