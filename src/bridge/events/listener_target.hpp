#pragma once
// `ListenerTarget`: which window or web view an event subscription or emission is about, and the
// filters that decide which subscriptions an emission reaches.
//
// JSON form: {"kind": "Any"} | {"kind": "App"} | {"kind": K, "label": L} for K one of
// "AnyLabel", "Window", "Webview", "WebviewWindow". A missing label, a repeated member or an
// unknown kind is refused with the reader's text ("missing field `label`", …).
//
//   auto target = json::read_value<ListenerTarget>(args);      // from a command argument
//   TargetFilter::window_event("main").passes(*target);        // does a resize reach it?

#include <cstdint>
#include <string>
#include <string_view>

#include "support/json_reader.hpp"

namespace morvella::bridge {

struct ListenerTarget {
  enum class Kind : std::uint8_t { any, any_label, app, window, webview, webview_window };
  Kind kind = Kind::any;
  std::string label;  // empty for `any` and `app`

  static ListenerTarget any() { return {}; }
  static ListenerTarget window(std::string label) { return {Kind::window, std::move(label)}; }

  bool operator==(const ListenerTarget&) const = default;
};

std::string_view kind_name(ListenerTarget::Kind kind);
Status read_json(const json::Reader& reader, const json::Value& value, ListenerTarget& out);
// The JSON form above, compact.
std::string to_json_text(const ListenerTarget& target);

// Which subscriptions an emission reaches, besides those whose target is `Any` (which every
// emission reaches).
class TargetFilter {
 public:
  // The `emit` command and the creation events: every subscription.
  static TargetFilter all();
  // `emit_to`: `Any` reaches all; `AnyLabel` reaches windows, web views and web-view windows of
  // that label; any other target reaches subscriptions equal to it.
  static TargetFilter to(const ListenerTarget& target);
  // Window events: `Window` or `WebviewWindow` subscriptions of that label.
  static TargetFilter window_event(std::string label);
  // Drag events of a window that holds a web view: `Window`, `Webview` or `WebviewWindow`.
  static TargetFilter drag_event(std::string label);

  bool passes(const ListenerTarget& subscription) const;

 private:
  static constexpr std::uint8_t bit(ListenerTarget::Kind kind) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(kind));
  }
  TargetFilter(std::uint8_t kinds, std::string label) : kinds_(kinds), label_(std::move(label)) {}

  bool everything_ = false;
  std::uint8_t kinds_ = 0;  // one bit per kind that may pass, given the same label
  std::string label_;
};

}  // namespace morvella::bridge
