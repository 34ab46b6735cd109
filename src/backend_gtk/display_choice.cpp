/*
 * Limits GDK's backends and hooks its critical messages in GLib's log, swallowing one and
 * forwarding the rest.
 */
#include "backend_gtk/display_choice.hpp"

#include <gtk/gtk.h>

namespace morvella::backend_gtk {
namespace {

// GTK's own precondition text for a seat that does not exist.
constexpr const char* kMissingSeatKeyboard =
    "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed";

void filter_gdk_criticals(const gchar* domain, GLogLevelFlags level, const gchar* message,
                          gpointer) {
  // Only the exact text matches; any other wording is still reported.
  if (g_strcmp0(message, kMissingSeatKeyboard) == 0) return;
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

void choose_display_backends() { gdk_set_allowed_backends("wayland,x11"); }

void drop_missing_seat_warnings() {
  // The mask must cover all of a message's flags, so criticals made fatal need the second bit.
  g_log_set_handler("Gdk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
                    filter_gdk_criticals, nullptr);
}

}  // namespace morvella::backend_gtk
