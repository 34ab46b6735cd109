// The window queries that only the page asks: appearance and what the user may do with the
// window. The appearance follows the desktop while the program runs.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "backend_gtk/gtk_window.hpp"

namespace morvella::backend_gtk {
namespace {

bool names_dark_variant(std::string_view theme) {
  return theme.ends_with("-dark") || theme.ends_with(":dark");
}

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";

// The portal's color-scheme: 1 prefers dark, 2 prefers light, 0 states nothing. Older portals
// wrap the value in a second variant.
std::optional<native::Theme> portal_scheme(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<native::Theme> theme;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    guint32 scheme = g_variant_get_uint32(inner);
    if (scheme == 1) theme = native::Theme::Dark;
    if (scheme == 2) theme = native::Theme::Light;
  }
  g_variant_unref(inner);
  return theme;
}

// The desktop's light-or-dark choice, from the places desktops keep it, most specific first:
// the GTK_THEME override, the freedesktop appearance setting of the settings portal, GNOME's
// `org.gnome.desktop.interface color-scheme`, then GTK's dark-variant preference and theme name.
// GTK3 picks one variant for the whole application, so there is one of these per process; it is
// made with the first window and lives until exit (its sources may report at any time).
class DesktopTheme {
 public:
  static DesktopTheme& instance() {
    static DesktopTheme* theme = new DesktopTheme();
    return *theme;
  }

  void add(GtkWindowImpl* window) { windows_.push_back(window); }
  void remove(GtkWindowImpl* window) { std::erase(windows_, window); }

  native::Theme current() const {
    if (const char* forced = std::getenv("GTK_THEME")) {
      return names_dark_variant(forced) ? native::Theme::Dark : native::Theme::Light;
    }
    if (portal_) return *portal_;
    if (interface_ != nullptr) {
      gchar* scheme = g_settings_get_string(interface_, "color-scheme");
      std::optional<native::Theme> stated;
      if (g_strcmp0(scheme, "prefer-dark") == 0) stated = native::Theme::Dark;
      if (g_strcmp0(scheme, "prefer-light") == 0) stated = native::Theme::Light;
      g_free(scheme);
      if (stated) return *stated;
    }
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &name, nullptr);
    bool dark = prefer_dark || (name != nullptr && names_dark_variant(name));
    g_free(name);
    return dark ? native::Theme::Dark : native::Theme::Light;
  }

 private:
  DesktopTheme() {
    GtkSettings* gtk = gtk_settings_get_default();
    g_signal_connect(gtk, "notify::gtk-theme-name", G_CALLBACK(on_gtk_setting), this);
    g_signal_connect(gtk, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_gtk_setting),
                     this);
    // Only where the schema is installed: GSettings aborts on an unknown one.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
               : nullptr;
    if (schema != nullptr && g_settings_schema_has_key(schema, "color-scheme")) {
      interface_ = g_settings_new("org.gnome.desktop.interface");
      g_signal_connect(interface_, "changed::color-scheme", G_CALLBACK(on_gsettings), this);
    }
    if (schema != nullptr) g_settings_schema_unref(schema);
    // Only on a running session bus (without one GIO would try to launch a bus of its own), and
    // only a portal that already runs: starting one is the desktop's business.
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
      g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, this);
    }
    last_ = current();  // also reads the GSettings key once, which starts its change signals
  }

  void recheck() {
    native::Theme now = current();
    if (now == last_) return;
    last_ = now;
    // A copy: a callback may close a window.
    for (GtkWindowImpl* window : std::vector<GtkWindowImpl*>(windows_)) {
      if (std::find(windows_.begin(), windows_.end(), window) != windows_.end()) {
        window->report_theme(now);
      }
    }
  }

  static void on_gtk_setting(GObject*, GParamSpec*, gpointer self) {
    static_cast<DesktopTheme*>(self)->recheck();
  }
  static void on_gsettings(GSettings*, gchar*, gpointer self) {
    static_cast<DesktopTheme*>(self)->recheck();
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<DesktopTheme*>(data);
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr) return;
    g_dbus_connection_signal_subscribe(bus, kPortalName, kPortalSettings, "SettingChanged",
                                       kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_portal_changed, self, nullptr);
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kPortalSettings, "ReadOne",
                           g_variant_new("(ss)", kAppearance, "color-scheme"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                           on_portal_read, self);
    g_object_unref(bus);  // the subscription keeps the connection
  }

  static void on_portal_read(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<DesktopTheme*>(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    if (reply == nullptr) return;  // no portal, or one without the appearance setting
    GVariant* value = g_variant_get_child_value(reply, 0);
    self->portal_ = portal_scheme(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    self->recheck();
  }

  static void on_portal_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer data) {
    auto* self = static_cast<DesktopTheme*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", nullptr, &key, &value);
    if (g_strcmp0(key, "color-scheme") == 0) {
      self->portal_ = portal_scheme(value);
      self->recheck();
    }
    g_variant_unref(value);
  }

  std::vector<GtkWindowImpl*> windows_;
  GSettings* interface_ = nullptr;
  std::optional<native::Theme> portal_;  // what the portal states, when it states something
  native::Theme last_ = native::Theme::Light;
};

}  // namespace

void follow_desktop_theme(GtkWindowImpl* window) { DesktopTheme::instance().add(window); }

void stop_following_desktop_theme(GtkWindowImpl* window) {
  DesktopTheme::instance().remove(window);
}

native::Theme GtkWindowImpl::theme() const { return DesktopTheme::instance().current(); }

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
