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

// The window's menu bar for `menu` (the application menu or the window's own).
GtkWidget* build_menu_bar(Backend& backend, GtkWindowImpl& window, GtkAccelGroup* accel_group,
                          const native::MenuBar& menu);
// A GtkMenu holding the children of `node`, for a context menu of `window`. The accelerator
// group only labels the items' keys: it belongs to no window, so the keys act only through the
// menu bar.
GtkWidget* build_menu(Backend& backend, GtkWindowImpl& window, GtkAccelGroup* accel_group,
                      const native::MenuNode& node);

}  // namespace morvella::backend_gtk
