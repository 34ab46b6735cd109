#include "window_state/move_tracking.hpp"

namespace morvella::window_state {

WindowMode mode_of(const native::Window& window) {
  if (window.is_fullscreen()) return WindowMode::FullScreen;
  return window.is_maximized() ? WindowMode::Maximized : WindowMode::Normal;
}

void MoveTracking::expect_mode_change(const std::string& key, native::PhysicalPosition origin) {
  windows_[key].expected = Expected{origin, std::nullopt};
}

void MoveTracking::record(SavedWindowState& entry, native::PhysicalPosition from,
                          native::PhysicalPosition to) {
  entry.prev_x = from.x;
  entry.prev_y = from.y;
  entry.x = to.x;
  entry.y = to.y;
}

void MoveTracking::moved(const std::string& key, SavedWindowState& entry,
                         native::PhysicalPosition to, WindowMode mode) {
  Window& window = windows_[key];
  if (window.expected) {
    if (mode == WindowMode::Normal) {
      window.expected->last_seen = to;  // still on its way
      return;
    }
    // Arrived: one move from where the restore put the window.
    record(entry, window.expected->origin, to);
    window.expected.reset();
  } else if (mode != WindowMode::Normal && mode == window.mode) {
    // A further report of the same maximize or full screen (or a move within it): the move
    // already recorded now ends here, and prev_x/prev_y keep the position from before.
    entry.x = to.x;
    entry.y = to.y;
  } else {
    record(entry, {entry.x, entry.y}, to);
  }
  window.mode = mode;
}

void MoveTracking::resized(const std::string& key, SavedWindowState& entry, WindowMode mode) {
  auto found = windows_.find(key);
  if (found == windows_.end() || !found->second.expected) return;
  Window& window = found->second;
  const Expected expected = *window.expected;
  window.expected.reset();
  if (mode != WindowMode::Normal) {
    // In the mode before its move was reported: that move only ends the one recorded here.
    record(entry, expected.origin, {entry.x, entry.y});
    window.mode = mode;
  } else if (expected.last_seen) {
    // The window settled without the mode (no window manager to grant it): where it was last
    // reported is where it is.
    record(entry, {entry.x, entry.y}, *expected.last_seen);
    window.mode = WindowMode::Normal;
  }
}

}  // namespace morvella::window_state
