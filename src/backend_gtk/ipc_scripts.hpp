#pragma once
// The two halves of the page → host message path (see gtk_web_view.hpp). The scripts
// themselves are ipc_page_world.js and ipc_isolated_world.js, compiled into the backend.

namespace morvella::backend_gtk {

// The isolated script world that owns the "ipc" message handler.
inline constexpr const char* kIpcWorld = "morvella-ipc";
inline constexpr const char* kIpcHandler = "ipc";

}  // namespace morvella::backend_gtk
