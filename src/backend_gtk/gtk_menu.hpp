#pragma once
// Builds a window's GtkMenuBar from the menu description and performs the standard actions.
//
// GTK has no application-wide menu bar, so every window carries a copy; a standard action
// acts on the window whose menu (or accelerator) was used, which is the focused window.
// Key equivalents: Command becomes Control here, Option becomes Alt; the accelerators live in
// the window's GtkAccelGroup, which GTK consults before the web view sees the key. The one
// exception is the full-screen item, whose key here is F11 (see gtk_menu.cpp). Every key no
// item claims goes to the web view.

#include <gtk/gtk.h>

#include "backend_gtk/gtk_backend.hpp"

namespace morvella::backend_gtk {

class GtkWindowImpl;

GtkWidget* build_menu_bar(Backend& backend, GtkWindowImpl& window, GtkAccelGroup* accel_group);

}  // namespace morvella::backend_gtk
