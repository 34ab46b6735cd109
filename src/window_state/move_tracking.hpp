#pragma once
// Which of the moves a window reports are recorded, and how (prev_x/prev_y, x/y).
//
// A change of mode (maximize, un-maximize, full screen) is recorded as at most one move, from
// where the window was to where it ends, so that prev_x/prev_y keep the position from before
// the change. Window managers report more than that: a window that a restore has moved and
// maximized is mapped straight into the maximized frame, and on the way it reports the spot it
// was created at and the maximized frame measured against the old frame borders (1919,-1 for a
// frame at 1920,0) before it reports itself maximized; and one change of mode may come as
// several moves within the new mode. Recorded one by one they leave prev_x/prev_y on a spot the
// window never really had, and un-maximizing after the next start misses the user's position.
//
// Used under the component's state-map lock.

#include <map>
#include <optional>
#include <string>

#include "native/geometry.hpp"
#include "native/window.hpp"
#include "window_state/saved_state.hpp"

namespace morvella::window_state {

enum class WindowMode { Normal, Maximized, FullScreen };

WindowMode mode_of(const native::Window& window);

class MoveTracking {
 public:
  // A restore has put the window at `origin` and asked for maximized or full screen: what it
  // reports until it shows that mode is the way there, not a place of its own.
  void expect_mode_change(const std::string& key, native::PhysicalPosition origin);

  // The window (not minimized) reported a move to `to` while in `mode`.
  void moved(const std::string& key, SavedWindowState& entry, native::PhysicalPosition to,
             WindowMode mode);
  // The window reported a resize while in `mode`.
  void resized(const std::string& key, SavedWindowState& entry, WindowMode mode);

 private:
  struct Expected {
    native::PhysicalPosition origin;
    std::optional<native::PhysicalPosition> last_seen;  // the newest spot reported on the way
  };
  struct Window {
    WindowMode mode = WindowMode::Normal;  // the mode of the last recorded move
    std::optional<Expected> expected;
  };

  static void record(SavedWindowState& entry, native::PhysicalPosition from,
                     native::PhysicalPosition to);

  std::map<std::string, Window, std::less<>> windows_;
};

}  // namespace morvella::window_state
