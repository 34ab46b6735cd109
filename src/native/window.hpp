#pragma once
// A native top-level window. Created by `Application::create_window`, used on the main thread
// only. Every size and position is in physical pixels (see geometry.hpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "native/geometry.hpp"

namespace morvella::native {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // straight alpha, row by row from the top
};

// Everything a window definition can say about the native window. Logical units.
struct WindowOptions {
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;  // a side with no limit is 0
  std::optional<LogicalSize> max_inner_size;  // a side with no limit is 0
  std::optional<LogicalPosition> position;    // outer position
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool focusable = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool transparent = false;
  std::optional<Theme> theme;
  std::optional<uint32_t> background_rgba;
  std::optional<RgbaImage> icon;
};

enum class DragDropPhase { Enter, Over, Drop, Leave };

struct DragDropEvent {
  DragDropPhase phase = DragDropPhase::Enter;
  std::vector<std::string> paths;  // empty for Over and Leave
  PhysicalPosition position;       // relative to the web view
};

// Window callbacks run on the main thread. The native close never proceeds by itself: a close
// button, a close shortcut or a window-manager request only reports `close_requested`; the
// window goes away when the layer above calls `close()`, and `destroyed` follows.
struct WindowCallbacks {
  std::function<void(PhysicalSize inner)> resized;
  std::function<void(PhysicalPosition outer)> moved;
  std::function<void()> close_requested;
  std::function<void()> destroyed;
  std::function<void(bool focused)> focus_changed;
  std::function<void(double scale_factor, PhysicalSize inner)> scale_factor_changed;
  std::function<void(Theme)> theme_changed;
  std::function<void(const DragDropEvent&)> drag_drop;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual void set_callbacks(WindowCallbacks callbacks) = 0;

  virtual double scale_factor() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;

  virtual std::string title() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_resizable() const = 0;

  // What the window offers the user and how it looks, for the page's window queries. A backend
  // that cannot tell answers the defaults below.
  virtual Theme theme() const { return Theme::Light; }
  virtual bool is_maximizable() const { return true; }
  virtual bool is_minimizable() const { return true; }
  virtual bool is_closable() const { return true; }
  virtual bool is_enabled() const { return true; }  // accepts input
  virtual bool is_always_on_top() const { return false; }

  virtual void set_title(const std::string& title) = 0;
  virtual void set_inner_size(PhysicalSize size) = 0;
  virtual void set_outer_position(PhysicalPosition position) = 0;
  virtual void center() = 0;
  virtual void set_maximized(bool maximized) = 0;
  virtual void set_minimized(bool minimized) = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual void set_decorations(bool decorations) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void set_focus() = 0;

  // Closes the native window; `destroyed` is reported afterwards from the loop.
  virtual void close() = 0;
};

}  // namespace morvella::native
