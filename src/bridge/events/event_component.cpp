#include "bridge/events/event_component.hpp"

#include "bridge/events/event_name.hpp"
#include "support/json.hpp"
#include "support/json_reader.hpp"
#include "window/shell.hpp"

namespace morvella::bridge {
namespace {

// Reads the argument `key` of `command` with the bridge's two argument texts.
template <class T>
Result<T> argument(const window::CommandCall& call, const char* key) {
  if (!call.payload.is_object() || !call.payload.contains(key)) {
    return fail("command " + call.command + " missing required key " + key);
  }
  auto value = json::read_value<T>(call.payload.at(key));
  if (!value) {
    return fail(std::string("invalid args `") + key + "` for command `" + call.command +
                "`: " + value.error().message);
  }
  return std::move(*value);
}

// The payload as JSON text; absent means null.
std::string payload_text(const window::CommandCall& call) {
  if (!call.payload.is_object() || !call.payload.contains("payload")) return "null";
  return json::write_compact(call.payload.at("payload"));
}

Result<std::string> event_argument(const window::CommandCall& call) {
  auto event = MORVELLA_TRY(argument<std::string>(call, "event"));
  MORVELLA_TRY(check_event_name(event));
  return event;
}

}  // namespace

EventComponent::EventComponent(Evaluate evaluate)
    : Component("event"), evaluate_(std::move(evaluate)) {
  add_command("listen", [this](window::CommandCall call) {
    call.respond([&]() -> Result<nlohmann::json> {
      auto event = MORVELLA_TRY(event_argument(call));
      auto target = MORVELLA_TRY(argument<ListenerTarget>(call, "target"));
      auto handler = MORVELLA_TRY(argument<std::uint32_t>(call, "handler"));
      window::Shell* shell = this->shell();
      if (shell == nullptr || !shell->has_web_view(call.webview_label)) {
        return fail("webview not found");  // nothing is recorded
      }
      std::uint32_t id = registry_.next_event_id();
      evaluate_(call.webview_label, subscribe_script(event, id, target, handler));
      registry_.add(call.webview_label, event, std::move(target), id);
      return nlohmann::json(id);
    }());
  });
  add_command("unlisten", [this](window::CommandCall call) {
    call.respond([&]() -> Result<nlohmann::json> {
      auto event = MORVELLA_TRY(event_argument(call));
      auto id = MORVELLA_TRY(argument<std::uint32_t>(call, "eventId"));
      registry_.remove(call.webview_label, event, id);
      return nlohmann::json(nullptr);
    }());
  });
  add_command("emit", [this](window::CommandCall call) {
    call.respond([&]() -> Result<nlohmann::json> {
      auto event = MORVELLA_TRY(event_argument(call));
      emit(event, payload_text(call), TargetFilter::all());
      return nlohmann::json(nullptr);
    }());
  });
  add_command("emit_to", [this](window::CommandCall call) {
    call.respond([&]() -> Result<nlohmann::json> {
      auto target = MORVELLA_TRY(argument<ListenerTarget>(call, "target"));
      auto event = MORVELLA_TRY(event_argument(call));
      emit(event, payload_text(call), TargetFilter::to(target));
      return nlohmann::json(nullptr);
    }());
  });
}

void EventComponent::emit(std::string_view event, std::string_view payload_json,
                          const TargetFilter& filter) {
  // The lock is released before any script is handed over.
  for (const EventDelivery& delivery : registry_.deliveries(event, filter)) {
    evaluate_(delivery.webview_label, deliver_script(event, payload_json, delivery.ids));
  }
}

void EventComponent::window_ready(window::Shell& shell, const std::string& label) {
  shell.listen(label,
               [this, label](const window::WindowEvent& event) { on_window_event(label, event); });
  emit(window_created_event(label));
  emit(webview_created_event(label));
}

void EventComponent::on_window_event(const std::string& label, const window::WindowEvent& event) {
  if (const auto* close = std::get_if<window::window_event::CloseRequested>(&event)) {
    // A page that listens for this window's close request closes it itself.
    if (registry_.page_handles_close(label)) close->decision->prevent();
  }
  if (auto host_event = host_event_for(label, event)) emit(*host_event);
  if (std::holds_alternative<window::window_event::Destroyed>(event)) {
    registry_.remove_webview(label);  // the window's web view went with it
  }
}

}  // namespace morvella::bridge
