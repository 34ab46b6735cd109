#pragma once
// A native window: a GtkWindow holding a vertical box with this window's menu bar on top and
// the content area (where the web view goes) below.
//
// Inner size: the size of the content area below the menu bar, which the web view fills. This
// is what macOS calls the content view (the menu bar lives outside the window there), so a
// window asked for 1360 × 860 shows the page 1360 × 860 logical pixels, and the minimum and
// maximum inner sizes limit the content area. The GtkWindow itself is taller by the menu bar.
// Outer size and position: the window-manager frame (gdk_window_get_frame_extents and
// gtk_window_get_position, which is the frame's top-left under a window manager).

#include <gtk/gtk.h>

#include <memory>

#include "backend_gtk/gtk_backend.hpp"
#include "native/window.hpp"

namespace morvella::backend_gtk {

class GtkWindowImpl;
// Windows hear of the desktop's light/dark switches while they are registered here
// (gtk_window_queries.cpp); main thread only.
void follow_desktop_theme(GtkWindowImpl* window);
void stop_following_desktop_theme(GtkWindowImpl* window);

class GtkWindowImpl final : public native::Window {
 public:
  GtkWindowImpl(Backend& backend, const native::WindowOptions& options);
  ~GtkWindowImpl() override;

  void set_callbacks(native::WindowCallbacks callbacks) override;

  double scale_factor() const override;
  native::PhysicalSize inner_size() const override;
  native::PhysicalSize outer_size() const override;
  native::PhysicalPosition inner_position() const override;
  native::PhysicalPosition outer_position() const override;
  std::optional<native::Monitor> current_monitor() const override;

  std::string title() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_fullscreen() const override;
  bool is_visible() const override;
  bool is_decorated() const override;
  bool is_focused() const override;
  bool is_resizable() const override;
  // gtk_window_queries.cpp
  native::Theme theme() const override;
  bool is_maximizable() const override;
  bool is_minimizable() const override;
  bool is_closable() const override;
  bool is_enabled() const override;
  bool is_always_on_top() const override;

  void set_title(const std::string& title) override;
  void set_inner_size(native::PhysicalSize size) override;
  void set_outer_position(native::PhysicalPosition position) override;
  void center() override;
  void set_maximized(bool maximized) override;
  void set_minimized(bool minimized) override;
  void set_fullscreen(bool fullscreen) override;
  void set_decorations(bool decorations) override;
  void set_visible(bool visible) override;
  void set_focus() override;
  void close() override;

  // --- backend internals ---
  GtkWindow* gtk_window() const { return window_; }
  GtkWidget* content() const { return content_; }
  bool alive() const { return !destroyed_; }
  void rebuild_menu_bar();
  // The window's own menu bar instead of the application menu (nullopt: the application menu).
  void set_own_menu(std::optional<native::MenuBar> menu);
  const native::MenuBar& shown_menu() const;
  void request_close();
  void report_drag_drop(const native::DragDropEvent& event);
  // The desktop switched between light and dark (gtk_window_queries.cpp follows it).
  void report_theme(native::Theme theme);
  void set_web_view(GtkWebViewImpl* view) { web_view_ = view; }
  GtkWebViewImpl* web_view() const { return web_view_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static void on_content_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static void on_after_paint(GdkFrameClock*, gpointer self);

  // Wayland: whether maximize and full-screen requests still wait for the first frame.
  bool modes_wait_for_first_frame() const;

  int menu_bar_height() const;
  void apply_size_limits();
  native::PhysicalSize to_physical(double width, double height) const;

  Backend& backend_;
  native::WindowCallbacks callbacks_;
  GtkWindow* window_ = nullptr;  // referenced until this object goes
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkWidget* content_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
  GtkWebViewImpl* web_view_ = nullptr;
  std::optional<native::MenuBar> own_menu_;

  native::WindowOptions options_;
  double inner_width_ = 0;  // logical, the last size asked for or allocated
  double inner_height_ = 0;
  std::optional<native::PhysicalSize> reported_size_;
  std::optional<native::PhysicalPosition> reported_position_;
  GdkWindowState state_ = GdkWindowState(0);
  bool focused_ = false;
  bool center_on_map_ = false;
  bool first_frame_committed_ = false;
  bool maximize_after_first_frame_ = false;
  bool fullscreen_after_first_frame_ = false;
  bool destroyed_ = false;
  std::shared_ptr<bool> alive_token_ = std::make_shared<bool>(true);
};

}  // namespace morvella::backend_gtk
