// The window queries that only the page asks: appearance and what the user may do with the
// window.
#include <cstdlib>
#include <string_view>

#include "backend_gtk/gtk_window.hpp"

namespace morvella::backend_gtk {
namespace {

bool names_dark_variant(std::string_view theme) {
  return theme.ends_with("-dark") || theme.ends_with(":dark");
}

}  // namespace

native::Theme GtkWindowImpl::theme() const {
  // GTK3 picks one variant for the whole application: the GTK_THEME override ("Adwaita:dark"),
  // the dark-variant preference, or a theme that is dark by name ("Adwaita-dark").
  if (const char* forced = std::getenv("GTK_THEME")) {
    return names_dark_variant(forced) ? native::Theme::Dark : native::Theme::Light;
  }
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_));
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  bool dark = prefer_dark || (name != nullptr && names_dark_variant(name));
  g_free(name);
  return dark ? native::Theme::Dark : native::Theme::Light;
}

bool GtkWindowImpl::is_maximizable() const {
  return options_.maximizable && gtk_window_get_resizable(window_);
}

bool GtkWindowImpl::is_minimizable() const { return options_.minimizable; }

bool GtkWindowImpl::is_closable() const { return gtk_window_get_deletable(window_); }

bool GtkWindowImpl::is_enabled() const {
  return !destroyed_ && gtk_widget_get_sensitive(GTK_WIDGET(window_));
}

bool GtkWindowImpl::is_always_on_top() const {
  // The window manager reports the state once the window is on screen; before that the
  // window's own request is all there is.
  if (gtk_widget_get_mapped(GTK_WIDGET(window_))) return state_ & GDK_WINDOW_STATE_ABOVE;
  return options_.always_on_top;
}

}  // namespace morvella::backend_gtk
