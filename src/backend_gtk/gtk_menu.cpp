#include "backend_gtk/gtk_menu.hpp"

#include <map>
#include <string_view>

#include "backend_gtk/gtk_web_view.hpp"
#include "backend_gtk/gtk_window.hpp"
#include "backend_gtk/pixbuf.hpp"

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

// The X key names of the keys without a character.
guint named_keyval(std::string_view name) {
  static const std::map<std::string_view, guint> keys{
      {"Enter", GDK_KEY_Return},   {"Escape", GDK_KEY_Escape},       {"Space", GDK_KEY_space},
      {"Tab", GDK_KEY_Tab},        {"Backspace", GDK_KEY_BackSpace}, {"Delete", GDK_KEY_Delete},
      {"Insert", GDK_KEY_Insert},  {"Home", GDK_KEY_Home},           {"End", GDK_KEY_End},
      {"PageUp", GDK_KEY_Page_Up}, {"PageDown", GDK_KEY_Page_Down},  {"Up", GDK_KEY_Up},
      {"Down", GDK_KEY_Down},      {"Left", GDK_KEY_Left},           {"Right", GDK_KEY_Right}};
  if (auto found = keys.find(name); found != keys.end()) return found->second;
  if (name.size() >= 2 && name[0] == 'F') {  // F1 … F24 are consecutive key values
    int number = std::atoi(std::string(name.substr(1)).c_str());
    if (number >= 1 && number <= 24) return GDK_KEY_F1 + static_cast<guint>(number - 1);
  }
  return 0;
}

void add_accelerator(GtkWidget* item, GtkAccelGroup* group, const MenuNode& node) {
  const native::KeyEquivalent& key = *node.key;
  guint keyval = 0;
  if (!key.named_key.empty()) {
    keyval = named_keyval(key.named_key);
  } else if (key.key != 0) {
    keyval = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(key.key)));
  }
  if (keyval == 0) return;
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

// Menu icons are shown at the size of a small icon, whatever size the page gave.
constexpr int kMenuIconSize = 16;

// An item whose child is a box of the icon and the label; the label is an accelerator label, so
// the item's key is shown as in a plain item.
GtkWidget* item_with_icon(const MenuNode& node) {
  GtkWidget* item =
      node.kind == MenuNode::Kind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (auto pixbuf = make_pixbuf(*node.icon)) {
    GObjectPtr<GdkPixbuf> scaled(
        gdk_pixbuf_scale_simple(pixbuf.get(), kMenuIconSize, kMenuIconSize, GDK_INTERP_BILINEAR));
    gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled.get()));
  }
  GtkWidget* label = gtk_accel_label_new(node.text.c_str());
  gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

GtkWidget* build_item(Backend& backend, GtkWindowImpl& window, GtkAccelGroup* group,
                      const MenuNode& node) {
  if (node.kind == MenuNode::Kind::Separator) return gtk_separator_menu_item_new();
  // Texts arrive without mnemonic markers, so a plain label (an underscore stays visible).
  GtkWidget* item = nullptr;
  if (node.icon) {
    item = item_with_icon(node);
  } else if (node.kind == MenuNode::Kind::Check) {
    item = gtk_check_menu_item_new_with_label(node.text.c_str());
  } else {
    item = gtk_menu_item_new_with_label(node.text.c_str());
  }
  // Set before the handler is connected: setting the state activates the item.
  if (node.kind == MenuNode::Kind::Check) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
  }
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

GtkWidget* build_menu_bar(Backend& backend, GtkWindowImpl& window, GtkAccelGroup* accel_group,
                          const native::MenuBar& menu) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const MenuNode& submenu : menu.submenus) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(backend, window, accel_group, submenu));
  }
  return bar;
}

GtkWidget* build_menu(Backend& backend, GtkWindowImpl& window, GtkAccelGroup* accel_group,
                      const native::MenuNode& node) {
  return build_submenu(backend, window, accel_group, node);
}

}  // namespace morvella::backend_gtk
