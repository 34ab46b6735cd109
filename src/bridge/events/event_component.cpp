/*
 * Connects pages and the host through one subscription registry. A page's listen call puts an
 * entry both in the page, by script, and in the registry; an emission asks the registry which web
 * views and ids it reaches and evaluates one script for each web view. Window events take the same
 * path once they are turned into host events. Entries leave the registry by unlisten, when a new
 * document starts loading, or when the window is destroyed.
 */
#include "bridge/events/event_component.hpp"

#include "bridge/events/event_name.hpp"
#include "support/json.hpp"
#include "support/json_reader.hpp"
#include "window/shell.hpp"

namespace morvella::bridge {
namespace {

// The payload as JSON text; absent means null.
std::string payload_text(const command::CommandCall& call) {
  const json::Value* payload = call.payload.find_last("payload");
  return payload ? json::write_compact(*payload) : "null";
}

// Pages' event names pass this check because the delivery script puts them between quotes
// unescaped. The emit method does not repeat it, so host code must pass names that follow the same
// rule.
Result<std::string> event_argument(const command::CommandCall& call) {
  auto event = MORVELLA_TRY(call.argument<std::string>("event"));
  MORVELLA_TRY(check_event_name(event));
  return event;
}

}  // namespace

EventComponent::EventComponent(Evaluate evaluate)
    : Component("event"), evaluate_(std::move(evaluate)) {
  declare("listen", command::Runs::at_once,
          [this](const command::CommandCall& call) -> Result<json::Value> {
            auto event = MORVELLA_TRY(event_argument(call));
            auto target = MORVELLA_TRY(call.argument<ListenerTarget>("target"));
            auto handler = MORVELLA_TRY(call.argument<std::uint32_t>("handler"));
            window::Shell* shell = this->shell();
            if (shell == nullptr || !shell->has_web_view(call.webview_label)) {
              return fail("webview not found");  // nothing is recorded
            }
            // Taken only after the web view check, so a refused call uses up no id.
            std::uint32_t id = registry_.next_event_id();
            // The script must be built before the next line moves the target away.
            evaluate_(call.webview_label, subscribe_script(event, id, target, handler));
            registry_.add(call.webview_label, event, std::move(target), id);
            return json::Value::unsigned_integer(id);
          });
  declare("unlisten", command::Runs::at_once,
          [this](const command::CommandCall& call) -> Result<json::Value> {
            auto event = MORVELLA_TRY(event_argument(call));
            auto id = MORVELLA_TRY(call.argument<std::uint32_t>("eventId"));
            // The label comes from the call, not from an argument, so a page can remove only its
            // own subscriptions. An unknown id still ends in success.
            registry_.remove(call.webview_label, event, id);
            return json::Value();
          });
  declare("emit", command::Runs::at_once,
          [this](const command::CommandCall& call) -> Result<json::Value> {
            auto event = MORVELLA_TRY(event_argument(call));
            emit(event, payload_text(call), TargetFilter::all());
            return json::Value();
          });
  declare("emit_to", command::Runs::at_once,
          [this](const command::CommandCall& call) -> Result<json::Value> {
            auto target = MORVELLA_TRY(call.argument<ListenerTarget>("target"));
            auto event = MORVELLA_TRY(event_argument(call));
            emit(event, payload_text(call), TargetFilter::to(target));
            return json::Value();
          });
}

// The payload goes into the script as it stands, so it must already be valid JSON text.
void EventComponent::emit(std::string_view event, std::string_view payload_json,
                          const TargetFilter& filter) {
  // The lock is released before any script is handed over.
  for (const EventDelivery& delivery : registry_.deliveries(event, filter)) {
    evaluate_(delivery.webview_label, deliver_script(event, payload_json, delivery.ids));
  }
}

void EventComponent::window_ready(window::Shell& shell, const std::string& label) {
  // The listener keeps its own copy of the label but a bare pointer to this component, which must
  // outlive it.
  shell.listen(label,
               [this, label](const window::WindowEvent& event) { on_window_event(label, event); });
  emit(window_created_event(label));
  emit(webview_created_event(label));
}

// Acts only on Started: by a later phase the new document may have subscribed already, and its
// fresh entries would be lost.
void EventComponent::on_page_load(const std::string& webview_label, native::PageLoadPhase phase,
                                  const std::string& /*url*/) {
  // The old document's callbacks are gone with it: kept, its close subscription would swallow
  // every close request of a page that never asked for it, and the record would grow with each
  // reload.
  if (phase == native::PageLoadPhase::Started) registry_.remove_webview(webview_label);
}

void EventComponent::on_window_event(const std::string& label, const window::WindowEvent& event) {
  if (const auto* close = std::get_if<window::window_event::CloseRequested>(&event)) {
    // A page that listens for this window's close request closes it itself.
    if (registry_.page_handles_close(label)) close->decision->prevent();
  }
  // Sent even when the close was just prevented, since the page needs the event to act on it. For
  // Destroyed, this runs while the window's own entries are still in the record.
  if (auto host_event = host_event_for(label, event)) emit(*host_event);
  if (std::holds_alternative<window::window_event::Destroyed>(event)) {
    registry_.remove_webview(label);  // the window's web view went with it
  }
}

}  // namespace morvella::bridge
