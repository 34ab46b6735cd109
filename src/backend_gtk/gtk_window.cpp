#include "backend_gtk/gtk_window.hpp"

#include <gdk/gdkwayland.h>

#include <cmath>

#include "backend_gtk/gobject_ptr.hpp"
#include "backend_gtk/gtk_menu.hpp"
#include "backend_gtk/gtk_web_view.hpp"
#include "backend_gtk/pixbuf.hpp"

namespace morvella::backend_gtk {
namespace {

// Window definition options this backend cannot express on X11 with GTK3 and leaves alone:
// `shadow` (drawn by the window manager), `content_protected` (X11 has no capture
// protection), `transparent` and the window `background_rgba` (the web view paints the whole
// content area; its own background colour is applied), and `theme` (GTK3 chooses a light or
// dark variant per application, not per window). Maximize and minimize buttons are removed
// through the window-manager function hints, which openbox honours.

int limit_or_unset(double value) { return value > 0 ? static_cast<int>(std::lround(value)) : -1; }

}  // namespace

GtkWindowImpl::GtkWindowImpl(Backend& backend, const native::WindowOptions& options)
    : backend_(backend), options_(options) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);  // keeps the pointer valid after the widget is destroyed
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_ref(content_);  // outlives the widget tree, for the destructor and late queries
  gtk_box_pack_end(GTK_BOX(box_), content_, TRUE, TRUE, 0);
  backend_.add_window(this);
  follow_desktop_theme(this);
  rebuild_menu_bar();

  gtk_window_set_title(window_, options.title.c_str());
  inner_width_ = options.inner_size.width;
  inner_height_ = options.inner_size.height;
  gtk_window_set_default_size(window_, static_cast<int>(std::lround(inner_width_)),
                              static_cast<int>(std::lround(inner_height_)) + menu_bar_height());
  gtk_window_set_resizable(window_, options.resizable);
  apply_size_limits();
  gtk_window_set_decorated(window_, options.decorations);
  gtk_window_set_deletable(window_, options.closable);
  gtk_window_set_keep_above(window_, options.always_on_top);
  gtk_window_set_keep_below(window_, options.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window_, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, options.skip_taskbar);
  if (options.visible_on_all_workspaces) gtk_window_stick(window_);
  gtk_window_set_accept_focus(window_, options.focusable);
  gtk_window_set_focus_on_map(window_, options.focus && options.focusable);
  if (options.icon) {
    if (auto pixbuf = make_pixbuf(*options.icon)) gtk_window_set_icon(window_, pixbuf.get());
  }

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(content_, "size-allocate", G_CALLBACK(on_content_allocate), this);

  if (options.position) {
    GdkPoint origin = backend_.desktop_origin();
    gtk_window_move(window_, static_cast<int>(std::lround(options.position->x)) + origin.x,
                    static_cast<int>(std::lround(options.position->y)) + origin.y);
  } else if (options.center) {
    center();
    center_on_map_ = true;  // again once the frame's real size is known
  }
  if (options.maximized) set_maximized(true);
  if (options.fullscreen) set_fullscreen(true);
  gtk_widget_show_all(box_);
  if (shown_menu().submenus.empty()) gtk_widget_hide(menu_bar_);
  if (options.visible) gtk_widget_show(GTK_WIDGET(window_));
}

GtkWindowImpl::~GtkWindowImpl() {
  alive_token_.reset();
  if (web_view_) web_view_->detach_window();
  if (GdkWindow* gdk = destroyed_ ? nullptr : gtk_widget_get_window(GTK_WIDGET(window_))) {
    g_signal_handlers_disconnect_by_data(gdk_window_get_frame_clock(gdk), this);
  }
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  if (!destroyed_) {
    destroyed_ = true;
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  backend_.remove_window(this);
  stop_following_desktop_theme(this);
  if (accel_group_) g_object_unref(accel_group_);
  g_object_unref(content_);
  g_object_unref(window_);
}

void GtkWindowImpl::set_callbacks(native::WindowCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
}

double GtkWindowImpl::scale_factor() const {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

native::PhysicalSize GtkWindowImpl::to_physical(double width, double height) const {
  double scale = scale_factor();
  return {static_cast<uint32_t>(std::max<int64_t>(0, native::to_physical(width, scale))),
          static_cast<uint32_t>(std::max<int64_t>(0, native::to_physical(height, scale)))};
}

native::PhysicalSize GtkWindowImpl::inner_size() const {
  return to_physical(inner_width_, inner_height_);
}

native::PhysicalSize GtkWindowImpl::outer_size() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return to_physical(frame.width, frame.height);
  }
  return to_physical(inner_width_, inner_height_ + menu_bar_height());
}

native::PhysicalPosition GtkWindowImpl::inner_position() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return outer_position();
  int x = 0, y = 0, content_x = 0, content_y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  gtk_widget_translate_coordinates(content_, GTK_WIDGET(window_), 0, 0, &content_x, &content_y);
  GdkPoint origin = backend_.desktop_origin();
  double scale = scale_factor();
  return {static_cast<int32_t>(native::to_physical(x + content_x - origin.x, scale)),
          static_cast<int32_t>(native::to_physical(y + content_y - origin.y, scale))};
}

native::PhysicalPosition GtkWindowImpl::outer_position() const {
  int x = 0, y = 0;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    // Where the window manager last placed the window, not where its frame is drawn right now:
    // window managers animate minimising and restoring by sliding the frame across the screen
    // (openbox for about 150 ms) without moving the window, and a position read from the
    // server during the slide would be saved as the window's place. The frame's borders are
    // the same wherever it is drawn.
    int placed_x = 0, placed_y = 0, drawn_x = 0, drawn_y = 0;
    gdk_window_get_position(gdk, &placed_x, &placed_y);
    gdk_window_get_origin(gdk, &drawn_x, &drawn_y);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    x = placed_x + frame.x - drawn_x;
    y = placed_y + frame.y - drawn_y;
  } else {
    gtk_window_get_position(window_, &x, &y);
  }
  GdkPoint origin = backend_.desktop_origin();
  double scale = scale_factor();
  return {static_cast<int32_t>(native::to_physical(x - origin.x, scale)),
          static_cast<int32_t>(native::to_physical(y - origin.y, scale))};
}

std::optional<native::Monitor> GtkWindowImpl::current_monitor() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                            : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  return backend_.describe_monitor(monitor);
}

std::string GtkWindowImpl::title() const {
  const char* title = gtk_window_get_title(window_);
  return title ? title : "";
}

bool GtkWindowImpl::is_maximized() const {
  return gtk_window_is_maximized(window_) ||
         (maximize_after_first_frame_ && modes_wait_for_first_frame());
}
bool GtkWindowImpl::is_minimized() const { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
bool GtkWindowImpl::is_fullscreen() const {
  return (state_ & GDK_WINDOW_STATE_FULLSCREEN) ||
         (fullscreen_after_first_frame_ && modes_wait_for_first_frame());
}
bool GtkWindowImpl::is_visible() const {
  return !destroyed_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}
bool GtkWindowImpl::is_decorated() const { return gtk_window_get_decorated(window_); }
bool GtkWindowImpl::is_focused() const { return gtk_window_is_active(window_); }
bool GtkWindowImpl::is_resizable() const { return gtk_window_get_resizable(window_); }

void GtkWindowImpl::set_title(const std::string& title) {
  gtk_window_set_title(window_, title.c_str());
}

void GtkWindowImpl::set_inner_size(native::PhysicalSize size) {
  // Resized before it is first shown (a restored size): the window keeps the corner that its
  // centring gave it, as one resized after it was shown does, instead of being centred anew.
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) center_on_map_ = false;
  double scale = scale_factor();
  inner_width_ = size.width / scale;
  inner_height_ = size.height / scale;
  apply_size_limits();
  gtk_window_resize(window_, std::max(1, static_cast<int>(std::lround(inner_width_))),
                    std::max(1, static_cast<int>(std::lround(inner_height_)) + menu_bar_height()));
}

void GtkWindowImpl::set_outer_position(native::PhysicalPosition position) {
  center_on_map_ = false;
  double scale = scale_factor();
  GdkPoint origin = backend_.desktop_origin();
  gtk_window_move(window_, static_cast<int>(std::lround(position.x / scale)) + origin.x,
                  static_cast<int>(std::lround(position.y / scale)) + origin.y);
}

void GtkWindowImpl::center() {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = nullptr;
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    monitor = gdk_display_get_monitor_at_window(display, gdk);
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  // The frame is centred in the monitor's work area. Before the window is mapped its frame is
  // unknown, so the client size stands in and the window is centred again when mapped.
  int width = static_cast<int>(std::lround(inner_width_));
  int height = static_cast<int>(std::lround(inner_height_)) + menu_bar_height();
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    width = frame.width;
    height = frame.height;
  }
  gtk_window_move(window_, work.x + (work.width - width) / 2, work.y + (work.height - height) / 2);
}

// A Wayland compositor may answer a maximize or full-screen request for a window that has not
// shown a frame yet with a configure that gives no size, and then end the connection with a
// protocol error because the first frame's size is not that "no size" (weston does). Until the
// first frame is committed these requests are kept and sent right after it.
bool GtkWindowImpl::modes_wait_for_first_frame() const {
  return !first_frame_committed_ && GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
}

void GtkWindowImpl::set_maximized(bool maximized) {
  if (modes_wait_for_first_frame()) {
    maximize_after_first_frame_ = maximized;
    return;
  }
  if (maximized) {
    // A size set just before (a restored normal size) is otherwise sent to the window manager
    // after the maximize request, and the window unmaximizes to its old size.
    gtk_container_check_resize(GTK_CONTAINER(window_));
    gdk_display_flush(gdk_display_get_default());
  }
  maximized ? gtk_window_maximize(window_) : gtk_window_unmaximize(window_);
}

void GtkWindowImpl::set_minimized(bool minimized) {
  minimized ? gtk_window_iconify(window_) : gtk_window_deiconify(window_);
}

void GtkWindowImpl::set_fullscreen(bool fullscreen) {
  if (modes_wait_for_first_frame()) {
    fullscreen_after_first_frame_ = fullscreen;
    return;
  }
  fullscreen ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_);
}

void GtkWindowImpl::set_decorations(bool decorations) {
  gtk_window_set_decorated(window_, decorations);
}

void GtkWindowImpl::set_visible(bool visible) {
  if (destroyed_) return;
  visible ? gtk_widget_show(GTK_WIDGET(window_)) : gtk_widget_hide(GTK_WIDGET(window_));
}

void GtkWindowImpl::set_focus() {
  if (!destroyed_) gtk_window_present(window_);
}

void GtkWindowImpl::close() {
  if (destroyed_) return;
  gtk_widget_destroy(GTK_WIDGET(window_));  // on_destroy reports `destroyed` from the loop
}

void GtkWindowImpl::request_close() {
  if (destroyed_) return;
  if (callbacks_.close_requested) backend_.call(callbacks_.close_requested);
}

void GtkWindowImpl::report_drag_drop(const native::DragDropEvent& event) {
  if (callbacks_.drag_drop) backend_.call([&] { callbacks_.drag_drop(event); });
}

void GtkWindowImpl::report_theme(native::Theme theme) {
  if (!destroyed_ && callbacks_.theme_changed) {
    backend_.call([&] { callbacks_.theme_changed(theme); });
  }
}

int GtkWindowImpl::menu_bar_height() const {
  if (!menu_bar_ || !gtk_widget_get_visible(menu_bar_)) {
    if (!menu_bar_ || shown_menu().submenus.empty()) return 0;
  }
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(menu_bar_, &minimum, &natural);
  return natural;
}

void GtkWindowImpl::apply_size_limits() {
  // The minimum is a size request on the content area, so GTK derives the window's minimum
  // (menu bar included) and hands it to the window manager as a size hint.
  int min_width = -1, min_height = -1;
  if (options_.min_inner_size) {
    min_width = limit_or_unset(options_.min_inner_size->width);
    min_height = limit_or_unset(options_.min_inner_size->height);
  }
  if (!gtk_window_get_resizable(window_)) {
    // A window that cannot be resized keeps exactly its inner size.
    min_width = static_cast<int>(std::lround(inner_width_));
    min_height = static_cast<int>(std::lround(inner_height_));
  }
  gtk_widget_set_size_request(content_, min_width, min_height);
  if (options_.max_inner_size &&
      (options_.max_inner_size->width > 0 || options_.max_inner_size->height > 0)) {
    GdkGeometry geometry{};
    int max_width = limit_or_unset(options_.max_inner_size->width);
    int max_height = limit_or_unset(options_.max_inner_size->height);
    geometry.max_width = max_width > 0 ? max_width : G_MAXSHORT;
    geometry.max_height = max_height > 0 ? max_height + menu_bar_height() : G_MAXSHORT;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MAX_SIZE);
  }
}

void GtkWindowImpl::rebuild_menu_bar() {
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  if (accel_group_) {
    gtk_window_remove_accel_group(window_, accel_group_);
    g_object_unref(accel_group_);
  }
  accel_group_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window_, accel_group_);
  menu_bar_ = build_menu_bar(backend_, *this, accel_group_, shown_menu());
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_), menu_bar_, 0);
  if (shown_menu().submenus.empty()) {
    gtk_widget_hide(menu_bar_);
  } else {
    gtk_widget_show_all(menu_bar_);
  }
  if (gtk_widget_get_realized(GTK_WIDGET(window_))) {
    // Keep the content area's size: the window grows or shrinks with the menu bar.
    gtk_window_resize(window_, static_cast<int>(std::lround(inner_width_)),
                      static_cast<int>(std::lround(inner_height_)) + menu_bar_height());
  }
}

void GtkWindowImpl::set_own_menu(std::optional<native::MenuBar> menu) {
  own_menu_ = std::move(menu);
  rebuild_menu_bar();
}

const native::MenuBar& GtkWindowImpl::shown_menu() const {
  return own_menu_ ? *own_menu_ : backend_.menu();
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // The close button and window-manager requests only ask: the layer above decides and calls
  // close(). Returning TRUE keeps GTK from destroying the window.
  static_cast<GtkWindowImpl*>(self)->request_close();
  return TRUE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // Still realized here: the frame clock goes with the GDK window, after this.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window_))) {
    g_signal_handlers_disconnect_by_data(gdk_window_get_frame_clock(gdk), self);
  }
  self->destroyed_ = true;
  self->backend_.remove_window(self);
  // `destroyed` is reported from the loop, after close() has returned.
  struct Pending {
    std::weak_ptr<bool> alive;
    GtkWindowImpl* window;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* pending = static_cast<Pending*>(p);
        if (!pending->alive.expired() && pending->window->callbacks_.destroyed) {
          pending->window->backend_.call(pending->window->callbacks_.destroyed);
        }
        return G_SOURCE_REMOVE;
      },
      new Pending{self->alive_token_, self}, [](gpointer p) { delete static_cast<Pending*>(p); });
}

gboolean GtkWindowImpl::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // Where the compositor keeps positions to itself, every position GTK reports is its own.
  if (!self->backend_.knows_desktop_positions()) return FALSE;
  native::PhysicalPosition position = self->outer_position();
  if (self->reported_position_ != position) {
    self->reported_position_ = position;
    if (self->callbacks_.moved) self->backend_.call([&] { self->callbacks_.moved(position); });
  }
  return FALSE;
}

void GtkWindowImpl::on_content_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (!gtk_widget_get_mapped(GTK_WIDGET(self->window_))) return;  // not yet on screen
  self->inner_width_ = allocation->width;
  self->inner_height_ = allocation->height;
  native::PhysicalSize size = self->inner_size();
  if (self->reported_size_ != size) {
    self->reported_size_ = size;
    if (self->callbacks_.resized) self->backend_.call([&] { self->callbacks_.resized(size); });
  }
}

gboolean GtkWindowImpl::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (!self->focused_) {
    self->focused_ = true;
    if (self->callbacks_.focus_changed) {
      self->backend_.call([&] { self->callbacks_.focus_changed(true); });
    }
  }
  return FALSE;
}

gboolean GtkWindowImpl::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (self->focused_) {
    self->focused_ = false;
    if (self->callbacks_.focus_changed) {
      self->backend_.call([&] { self->callbacks_.focus_changed(false); });
    }
  }
  return FALSE;
}

gboolean GtkWindowImpl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->state_ = event->new_window_state;
  return FALSE;
}

void GtkWindowImpl::on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  double scale = self->scale_factor();
  native::PhysicalSize size = self->inner_size();
  if (self->callbacks_.scale_factor_changed) {
    self->backend_.call([&] { self->callbacks_.scale_factor_changed(scale, size); });
  }
}

void GtkWindowImpl::on_realize(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (self->modes_wait_for_first_frame()) {
    // Connected after GDK's own handler, which commits the frame.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window_));
    g_signal_connect(gdk_window_get_frame_clock(gdk), "after-paint", G_CALLBACK(on_after_paint),
                     self);
  }
  const auto& o = self->options_;
  if (o.maximizable && o.minimizable && o.closable) return;
  // With GDK_FUNC_ALL set, the other bits name the functions that are taken away.
  int functions = GDK_FUNC_ALL;
  if (!o.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (!o.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (!o.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(GTK_WIDGET(self->window_)),
                           static_cast<GdkWMFunction>(functions));
}

void GtkWindowImpl::on_after_paint(GdkFrameClock* clock, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (!gtk_widget_get_mapped(GTK_WIDGET(self->window_))) return;  // nothing drawn yet
  self->first_frame_committed_ = true;
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_after_paint), self);
  if (self->maximize_after_first_frame_) self->set_maximized(true);
  if (self->fullscreen_after_first_frame_) self->set_fullscreen(true);
}

gboolean GtkWindowImpl::on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (self->center_on_map_) {
    self->center_on_map_ = false;
    if (!self->is_maximized() && !self->is_fullscreen()) self->center();
  }
  return FALSE;
}

}  // namespace morvella::backend_gtk
