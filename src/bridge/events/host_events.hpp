#pragma once
// The events the host emits by itself, as (name, payload JSON, filter): window changes, file
// drags and the creation of windows and web views. Sizes and positions are physical pixels.
//
//   if (auto e = host_event_for("main", window::window_event::Moved{{10, 20}}))
//     hub.emit(e->name, e->payload, e->filter);   // host://move {"x":10,"y":20}

#include <optional>
#include <string>
#include <string_view>

#include "bridge/events/listener_target.hpp"
#include "window/events.hpp"

namespace morvella::bridge {

struct HostEvent {
  std::string_view name;
  std::string payload;  // JSON text
  TargetFilter filter;
};

// The event a window event of window `label` becomes; none for events that have no page event.
std::optional<HostEvent> host_event_for(const std::string& label, const window::WindowEvent& event);

// host://window-created and host://webview-created, which reach every subscription.
HostEvent window_created_event(const std::string& label);
HostEvent webview_created_event(const std::string& label);

}  // namespace morvella::bridge
