/*
 * Translates native window events into the named events a page can subscribe to. host_event_for
 * tests which alternative the event holds, builds its JSON payload and pairs it with a filter made
 * from the window's label. Drags go through drag_event, which uses a wider filter, and the two
 * creation functions use a filter that lets everything through. Nothing is emitted or stored here:
 * the caller gets a self-contained HostEvent and passes it on.
 */
#include "bridge/events/host_events.hpp"

#include "support/json_builder.hpp"

namespace morvella::bridge {
namespace {

namespace we = window::window_event;

void add_position(json::Builder& out, native::PhysicalPosition p) {
  out.begin_object().member("x", p.x).member("y", p.y).end_object();
}

void add_size(json::Builder& out, native::PhysicalSize s) {
  out.begin_object().member("width", s.width).member("height", s.height).end_object();
}

std::string position_json(native::PhysicalPosition p) {
  json::Builder out;
  add_position(out, p);
  return std::move(out).take();
}

std::string size_json(native::PhysicalSize s) {
  json::Builder out;
  add_size(out, s);
  return std::move(out).take();
}

// {"paths": [...], "position": {...}}; only the position while the drag moves over the window,
// where the paths are not known.
std::string drag_json(const native::DragDropEvent& drag, bool with_paths) {
  json::Builder out;
  out.begin_object();
  if (with_paths) {
    out.key("paths").begin_array();
    for (const std::string& path : drag.paths) out.value(path);
    out.end_array();
  }
  // key() leaves the builder waiting for a value, and add_position supplies it as a nested object.
  // The outer object stays open until the end_object below.
  add_position(out.key("position"), drag.position);
  return std::move(out.end_object()).take();
}

// A factor of 1.5 with an inner size of 1200 by 800 gives
// {"scaleFactor":1.5,"size":{"width":1200,"height":800}}.
std::string scale_json(const we::ScaleFactorChanged& scale) {
  json::Builder out;
  out.begin_object().member("scaleFactor", scale.scale_factor);
  add_size(out.key("size"), scale.inner_size);
  return std::move(out.end_object()).take();
}

std::string label_json(const std::string& label) {
  json::Builder out;
  return std::move(out.begin_object().member("label", label).end_object()).take();
}

HostEvent drag_event(const std::string& label, const native::DragDropEvent& drag) {
  // Unlike the window_event filter, this one also admits Webview subscriptions with the label.
  TargetFilter filter = TargetFilter::drag_event(label);
  switch (drag.phase) {
    case native::DragDropPhase::Enter:
      return {"host://drag-enter", drag_json(drag, true), filter};
    case native::DragDropPhase::Over:
      return {"host://drag-over", drag_json(drag, false), filter};
    case native::DragDropPhase::Drop:
      return {"host://drag-drop", drag_json(drag, true), filter};
    // Leave carries neither paths nor position, so it breaks out to the final return, whose
    // payload is the JSON text null.
    case native::DragDropPhase::Leave:
      break;
  }
  return {"host://drag-leave", "null", filter};
}

}  // namespace

// A variant holds one alternative at a time, so the order of the tests does not affect the result.
// An alternative not tested here ends in nullopt, which callers must check before reading the
// event. Payloads are JSON text, so an event without data carries "null", not an empty string.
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
    return HostEvent{"host://scale-change", scale_json(*scale), filter};
  }
  if (const auto* theme = std::get_if<we::ThemeChanged>(&event)) {
    // Any theme other than Dark is reported as light. The quoting makes the word a JSON string.
    return HostEvent{"host://theme-changed",
                     json::quote(theme->theme == native::Theme::Dark ? "dark" : "light"), filter};
  }
  if (const auto* drag = std::get_if<we::DragDrop>(&event)) return drag_event(label, drag->event);
  return std::nullopt;
}

// The label travels in the payload because the filter does not restrict by label.
HostEvent window_created_event(const std::string& label) {
  return {"host://window-created", label_json(label), TargetFilter::all()};
}

HostEvent webview_created_event(const std::string& label) {
  return {"host://webview-created", label_json(label), TargetFilter::all()};
}

}  // namespace morvella::bridge
