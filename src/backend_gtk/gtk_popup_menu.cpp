// Menus a page builds for one window: a window's own menu bar and context menus.
#include <cmath>

#include "backend_gtk/gtk_backend.hpp"
#include "backend_gtk/gtk_menu.hpp"
#include "backend_gtk/gtk_window.hpp"
#include "support/checked_number.hpp"

namespace morvella::backend_gtk {
namespace {

GtkWindowImpl* live_window(native::Window& window) {
  auto* gtk = dynamic_cast<GtkWindowImpl*>(&window);
  return gtk != nullptr && gtk->alive() ? gtk : nullptr;
}

gboolean destroy_menu(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

// A context menu lives until it closes. GTK closes it before it activates the chosen item, so
// the menu goes only after the current event, once the item's action has run.
void on_deactivate(GtkMenuShell* menu, gpointer backend) {
  g_signal_handlers_disconnect_by_func(menu, reinterpret_cast<gpointer>(on_deactivate), backend);
  static_cast<Backend*>(backend)->context_menu_closed(GTK_WIDGET(menu));
  g_idle_add(destroy_menu, menu);
}

// The press that opens a context menu. A page asks from a script, outside any event of the
// toolkit, so GTK gets one made here: it names the window and the pointer that the menu grabs.
GdkEvent* trigger_event(GtkWindowImpl& window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
  if (gdk == nullptr) return nullptr;
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(gdk));
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = GDK_BUTTON_SECONDARY;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  return event;
}

}  // namespace

Status Backend::set_window_menu(native::Window& window, std::optional<native::MenuBar> menu) {
  GtkWindowImpl* gtk = live_window(window);
  if (gtk == nullptr) return fail("the window is gone");
  gtk->set_own_menu(std::move(menu));
  return {};
}

Status Backend::popup_menu(native::Window& window, const native::MenuNode& node,
                           std::optional<native::PhysicalPosition> position) {
  GtkWindowImpl* gtk = live_window(window);
  if (gtk == nullptr) return fail("the window is gone");
  // One context menu at a time, as everywhere: a new one closes the one on screen.
  if (context_menu_ != nullptr) gtk_menu_shell_cancel(GTK_MENU_SHELL(context_menu_));
  GtkAccelGroup* key_labels = gtk_accel_group_new();
  GtkWidget* menu = build_menu(*this, *gtk, key_labels, node);
  g_object_ref_sink(menu);  // ours until destroy_menu
  // The key labels disconnect from the group while the menu is destroyed: it goes last.
  g_object_set_data_full(G_OBJECT(menu), "morvella-key-labels", key_labels, g_object_unref);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(gtk->gtk_window()), nullptr);
  gtk_widget_show_all(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_deactivate), this);
  GdkEvent* trigger = trigger_event(*gtk);
  if (position) {
    double scale = gtk->scale_factor();
    GtkAllocation content;
    gtk_widget_get_allocation(gtk->content(), &content);
    // A page may ask for the far end of the 32-bit range: kept there, never wrapped.
    auto logical = [scale](std::int32_t physical, int origin) {
      return checked::add_clamped(origin, checked::to_int32_clamped(physical / scale).value_or(0));
    };
    GdkRectangle at{logical(position->x, content.x), logical(position->y, content.y), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(gtk->content()), &at,
                           GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger);
  }
  if (trigger != nullptr) gdk_event_free(trigger);
  if (!gtk_widget_get_visible(menu)) {
    // No pointer grab (another program holds it): GTK shows nothing and never deactivates.
    g_signal_handlers_disconnect_by_func(menu, reinterpret_cast<gpointer>(on_deactivate), this);
    destroy_menu(menu);
    return fail("the context menu could not be shown");
  }
  context_menu_ = menu;
  return {};
}

void Backend::context_menu_closed(GtkWidget* menu) {
  if (context_menu_ == menu) context_menu_ = nullptr;
}

}  // namespace morvella::backend_gtk
