#pragma once
// Applying a saved state to a live window and reading a live window back into a saved state.
// Everything here runs on the main thread against the native window directly.

#include <optional>
#include <vector>

#include "native/geometry.hpp"
#include "native/window.hpp"
#include "window_state/saved_state.hpp"

namespace morvella::window_state {

// Whether one of the saved rectangle's four corners lies on the monitor. The left and top edges
// belong to the monitor, the right and bottom edges do not; the corner sums are 32-bit signed
// (wrapping) additions.
bool saved_rectangle_on_monitor(const SavedWindowState& saved, const native::Monitor& monitor);

// `saved` with a size that no monitor could show cut down to the largest monitor's work area
// (the monitor without its panels), side by side, so a damaged file cannot open a window larger
// than the screen. `chrome` is what the window adds around its inner size (menu bar, frame), so
// that the whole window fits. A size that fits the work area of any one monitor stays as it is,
// and so do the position and the flags; with no monitor known nothing changes.
SavedWindowState fitted_to_monitors(const std::vector<native::Monitor>& monitors,
                                    SavedWindowState saved, native::PhysicalSize chrome = {});

// Applies `saved` (not the empty state): decorations, position (only when the saved rectangle
// touches one of `monitors`; a maximized window goes to prev_x/prev_y), size, maximized, full
// screen. Returns whether the window is to be shown afterwards (the saved visible value).
bool apply_saved_state(native::Window& window, const std::vector<native::Monitor>& monitors,
                       const SavedWindowState& saved, WindowStateFlags flags);

// Where `apply_saved_state` moves the window (none: it is not moved).
std::optional<native::PhysicalPosition> restored_position(
    const std::vector<native::Monitor>& monitors, const SavedWindowState& saved,
    WindowStateFlags flags);

// When `apply_saved_state` asks for maximized or full screen: the position the window starts
// from on its way there (where it is moved to, else the saved position).
std::optional<native::PhysicalPosition> mode_change_origin(
    const std::vector<native::Monitor>& monitors, const SavedWindowState& saved,
    WindowStateFlags flags);

// The window's current state for the aspects in `flags`, starting from the empty state.
SavedWindowState measure_window(const native::Window& window, WindowStateFlags flags);

// Brings `entry` up to date from the live window. Size and position are not measured while the
// window is maximized or minimized, and a size with a zero side is never stored.
void capture_window(const native::Window& window, SavedWindowState& entry, WindowStateFlags flags);

// Resize tracking counts a window as maximized only when it is decorated, resizable and reports
// itself maximized.
bool counts_as_maximized(const native::Window& window);

}  // namespace morvella::window_state
