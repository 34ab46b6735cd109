// A later start of the program, handed over on the session bus, becomes the platform's reopen:
// the layer above hears of it as a loop notification, then the first window comes to the front.

#include "backend_gtk/gtk_backend.hpp"
#include "backend_gtk/gtk_window.hpp"

// Last: Xlib defines macros (None, Status) that the project's headers use as names.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace morvella::backend_gtk {
namespace {

// Un-minimises, raises and focuses `window`. Window managers refuse focus to a request older than
// the user's last action elsewhere; the request here is the user's new start of the program, so
// it carries the launcher's time when the launcher sent one, and the X server's current time
// otherwise.
void present(GtkWindow* window, const std::string& startup_id) {
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (GDK_IS_X11_DISPLAY(display) && native) {
    if (!startup_id.empty()) {
      // Takes the "_TIME…" part of the id as the user's time, which presenting then uses.
      gdk_x11_display_set_startup_notification_id(display, startup_id.c_str());
    } else {
      time = gdk_x11_get_server_time(native);
    }
  }
#endif
  // Presenting also un-minimises: the window manager restores a window it is asked to activate.
  gtk_window_present_with_time(window, time);
  // Ends the launcher's busy cursor: the start it was waiting for is complete.
  if (!startup_id.empty()) gdk_notify_startup_complete_with_id(startup_id.c_str());
}

}  // namespace

native::InstanceClaim Backend::claim_application_id(const std::string& application_id) {
  return single_instance_.claim(
      application_id, [this](const std::string& startup_id) { reopen_requested(startup_id); });
}

void Backend::reopen_requested(const std::string& startup_id) {
  bool has_visible_windows = false;
  for (GtkWindowImpl* window : windows_) {
    if (window->alive() && window->is_visible() && !window->is_minimized()) {
      has_visible_windows = true;
    }
  }
  if (callbacks_.reopen && !call([&] { callbacks_.reopen(has_visible_windows); })) return;
  // Unlike the platform's reopen, which leaves a minimised window alone, a new start of the
  // program always shows its window: on this desktop the start is how users find it again.
  for (GtkWindowImpl* window : windows_) {
    if (window->alive()) {
      present(window->gtk_window(), startup_id);
      return;
    }
  }
}

}  // namespace morvella::backend_gtk
