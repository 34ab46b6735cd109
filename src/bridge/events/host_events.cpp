#include "bridge/events/host_events.hpp"

#include "support/json.hpp"

namespace morvella::bridge {
namespace {

namespace we = window::window_event;

std::string position_json(native::PhysicalPosition p) {
  return "{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) + "}";
}

std::string size_json(native::PhysicalSize s) {
  return "{\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) + "}";
}

std::string paths_json(const std::vector<std::string>& paths) {
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ',';
    out += json::quote(paths[i]);
  }
  return out + "]";
}

HostEvent drag_event(const std::string& label, const native::DragDropEvent& drag) {
  TargetFilter filter = TargetFilter::drag_event(label);
  std::string paths_and_position = "{\"paths\":" + paths_json(drag.paths) +
                                   ",\"position\":" + position_json(drag.position) + "}";
  switch (drag.phase) {
    case native::DragDropPhase::Enter:
      return {"host://drag-enter", std::move(paths_and_position), filter};
    case native::DragDropPhase::Over:
      // Only the position: the paths are not known while the drag moves.
      return {"host://drag-over", "{\"position\":" + position_json(drag.position) + "}", filter};
    case native::DragDropPhase::Drop:
      return {"host://drag-drop", std::move(paths_and_position), filter};
    case native::DragDropPhase::Leave:
      break;
  }
  return {"host://drag-leave", "null", filter};
}

}  // namespace

std::optional<HostEvent> host_event_for(const std::string& label,
                                        const window::WindowEvent& event) {
  TargetFilter filter = TargetFilter::window_event(label);
  if (const auto* resized = std::get_if<we::Resized>(&event)) {
    return HostEvent{"host://resize", size_json(resized->size), filter};
  }
  if (const auto* moved = std::get_if<we::Moved>(&event)) {
    return HostEvent{"host://move", position_json(moved->position), filter};
  }
  if (std::holds_alternative<we::CloseRequested>(event)) {
    return HostEvent{"host://close-requested", "null", filter};
  }
  if (std::holds_alternative<we::Destroyed>(event)) {
    return HostEvent{"host://destroyed", "null", filter};
  }
  if (const auto* focus = std::get_if<we::FocusChanged>(&event)) {
    return HostEvent{focus->focused ? "host://focus" : "host://blur", "null", filter};
  }
  if (const auto* scale = std::get_if<we::ScaleFactorChanged>(&event)) {
    return HostEvent{"host://scale-change",
                     "{\"scaleFactor\":" + json::format_double(scale->scale_factor) +
                         ",\"size\":" + size_json(scale->inner_size) + "}",
                     filter};
  }
  if (const auto* theme = std::get_if<we::ThemeChanged>(&event)) {
    return HostEvent{"host://theme-changed",
                     theme->theme == native::Theme::Dark ? "\"dark\"" : "\"light\"", filter};
  }
  if (const auto* drag = std::get_if<we::DragDrop>(&event)) return drag_event(label, drag->event);
  return std::nullopt;
}

HostEvent window_created_event(const std::string& label) {
  return {"host://window-created", "{\"label\":" + json::quote(label) + "}", TargetFilter::all()};
}

HostEvent webview_created_event(const std::string& label) {
  return {"host://webview-created", "{\"label\":" + json::quote(label) + "}", TargetFilter::all()};
}

}  // namespace morvella::bridge
