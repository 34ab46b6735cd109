/*
 * Works out where and how large a saved window should come back, applies that to a live window,
 * and reads a live window back into a saved state. apply_saved_state and mode_change_origin both
 * take the position from restored_position, so they agree on where the window goes. The size limit
 * is a separate step: apply_saved_state sets the saved size as given, so a caller that wants it
 * limited passes the state through fitted_to_monitors first. measure_window builds a new state,
 * while capture_window updates an existing entry and keeps its normal rectangle when the window is
 * maximized or minimized.
 */
#include "window_state/geometry.hpp"

#include <algorithm>
#include <cstdint>

namespace morvella::window_state {
namespace {

// Adds as unsigned, which wraps modulo 2^32, because signed overflow would be undefined. For
// example 2147483000 + 1000 gives -2147483296.
int32_t add_wrapping(int32_t a, uint32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + b);
}

// When a monitor's far edge wraps to a negative number, no point can be both past its near edge
// and before its far one, so it contains nothing. A side of zero has the same effect.
bool contains(const native::Monitor& m, int32_t x, int32_t y) {
  const int32_t right = add_wrapping(m.position.x, m.size.width);
  const int32_t bottom = add_wrapping(m.position.y, m.size.height);
  return m.position.x <= x && x < right && m.position.y <= y && y < bottom;
}

}  // namespace

// The far corners are x + width and y + height, one past the last pixel. A window at 1120 that is
// 800 wide therefore touches a monitor starting at 1920.
bool saved_rectangle_on_monitor(const SavedWindowState& s, const native::Monitor& monitor) {
  const int32_t right = add_wrapping(s.x, s.width);
  const int32_t bottom = add_wrapping(s.y, s.height);
  return contains(monitor, s.x, s.y) || contains(monitor, right, s.y) ||
         contains(monitor, s.x, bottom) || contains(monitor, right, bottom);
}

SavedWindowState fitted_to_monitors(const std::vector<native::Monitor>& monitors,
                                    SavedWindowState saved, native::PhysicalSize chrome) {
  // The inner size that a monitor's work area holds, its window's chrome around it.
  const auto room = [&](const native::Monitor& m) {
    // Subtracting the smaller of the two keeps the unsigned result from wrapping: a work height of
    // 40 with 60 of chrome leaves 0.
    return native::PhysicalSize{m.work_size.width - std::min(m.work_size.width, chrome.width),
                                m.work_size.height - std::min(m.work_size.height, chrome.height)};
  };
  // The product is taken in 64 bits, since 65536 x 65536 would already wrap to 0 in 32.
  const auto area = [](native::PhysicalSize size) { return uint64_t{size.width} * size.height; };
  std::optional<native::PhysicalSize> largest;
  for (const native::Monitor& monitor : monitors) {
    const native::PhysicalSize inside = room(monitor);
    if (saved.width <= inside.width && saved.height <= inside.height) return saved;
    // A monitor without room is passed over, so it can never cut a window down to nothing. Among
    // equal areas the first one stays.
    if (area(inside) != 0 && (!largest || area(inside) > area(*largest))) largest = inside;
  }
  if (largest) {
    // Each side is cut on its own, so the proportions may change: 2000x1950 against 2560x1400
    // becomes 2000x1400.
    saved.width = std::min(saved.width, largest->width);
    saved.height = std::min(saved.height, largest->height);
  }
  return saved;
}

std::optional<native::PhysicalPosition> restored_position(
    const std::vector<native::Monitor>& monitors, const SavedWindowState& saved,
    WindowStateFlags flags) {
  if (!flags.has(WindowStateFlags::kPosition)) return std::nullopt;
  // The corner test uses x/y and the saved size, also for a maximized window, although the
  // position returned is then prev_x/prev_y.
  for (const native::Monitor& monitor : monitors) {
    if (!saved_rectangle_on_monitor(saved, monitor)) continue;
    // A maximized window's x/y is the maximized frame; it unzooms to where it was before.
    // Every touching monitor asks for the same position.
    return saved.maximized ? native::PhysicalPosition{saved.prev_x, saved.prev_y}
                           : native::PhysicalPosition{saved.x, saved.y};
  }
  return std::nullopt;
}

bool apply_saved_state(native::Window& window, const std::vector<native::Monitor>& monitors,
                       const SavedWindowState& saved, WindowStateFlags flags) {
  if (flags.has(WindowStateFlags::kDecorations)) window.set_decorations(saved.decorated);
  // Position and size are set before maximized or full screen, so that the window has its normal
  // rectangle before it enters the mode.
  if (auto position = restored_position(monitors, saved, flags)) {
    window.set_outer_position(*position);
  }
  if (flags.has(WindowStateFlags::kSize)) window.set_inner_size({saved.width, saved.height});
  // Maximized is only ever switched on here, whereas full screen is set either way.
  if (flags.has(WindowStateFlags::kMaximized) && saved.maximized) window.set_maximized(true);
  if (flags.has(WindowStateFlags::kFullscreen)) window.set_fullscreen(saved.fullscreen);
  return saved.visible;
}

std::optional<native::PhysicalPosition> mode_change_origin(
    const std::vector<native::Monitor>& monitors, const SavedWindowState& saved,
    WindowStateFlags flags) {
  const bool mode = (flags.has(WindowStateFlags::kMaximized) && saved.maximized) ||
                    (flags.has(WindowStateFlags::kFullscreen) && saved.fullscreen);
  if (!mode) return std::nullopt;
  // The fallback covers a saved rectangle that touches no monitor and flags without kPosition.
  return restored_position(monitors, saved, flags)
      .value_or(native::PhysicalPosition{saved.x, saved.y});
}

SavedWindowState measure_window(const native::Window& window, WindowStateFlags flags) {
  SavedWindowState state;
  if (flags.has(WindowStateFlags::kSize)) {
    const native::PhysicalSize size = window.inner_size();
    state.width = size.width;
    state.height = size.height;
  }
  if (flags.has(WindowStateFlags::kPosition)) {
    const native::PhysicalPosition position = window.outer_position();
    state.x = position.x;
    state.y = position.y;
  }
  if (flags.has(WindowStateFlags::kMaximized)) state.maximized = window.is_maximized();
  if (flags.has(WindowStateFlags::kVisible)) state.visible = window.is_visible();
  if (flags.has(WindowStateFlags::kDecorations)) state.decorated = window.is_decorated();
  if (flags.has(WindowStateFlags::kFullscreen)) state.fullscreen = window.is_fullscreen();
  return state;
}

void capture_window(const native::Window& window, SavedWindowState& entry, WindowStateFlags flags) {
  const bool size = flags.has(WindowStateFlags::kSize);
  const bool position = flags.has(WindowStateFlags::kPosition);
  // Size and position depend on this answer too, so it is asked for even when kMaximized is not
  // set.
  const bool maximized_now =
      (size || position || flags.has(WindowStateFlags::kMaximized)) && window.is_maximized();
  const bool minimized_now = (size || position) && window.is_minimized();
  if (flags.has(WindowStateFlags::kMaximized)) entry.maximized = maximized_now;
  if (flags.has(WindowStateFlags::kFullscreen)) entry.fullscreen = window.is_fullscreen();
  if (flags.has(WindowStateFlags::kDecorations)) entry.decorated = window.is_decorated();
  if (flags.has(WindowStateFlags::kVisible)) entry.visible = window.is_visible();
  // The mode flags are already updated at this point; only the normal size and position are left
  // as they were.
  if (maximized_now || minimized_now) return;
  if (size) {
    const native::PhysicalSize inner = window.inner_size();
    if (inner.width != 0 && inner.height != 0) {
      entry.width = inner.width;
      entry.height = inner.height;
    }
  }
  if (position) {
    const native::PhysicalPosition outer = window.outer_position();
    entry.x = outer.x;
    entry.y = outer.y;
  }
}

bool counts_as_maximized(const native::Window& window) {
  return window.is_decorated() && window.is_resizable() && window.is_maximized();
}

}  // namespace morvella::window_state
