#pragma once
// The `event` component: the page's `listen`, `unlisten`, `emit` and `emit_to`, and the host's
// own events. On every new window it adds a window listener that turns window events into page
// events (resize, move, focus, close request, drags, …) and lets a page that subscribed to a
// window's close request keep that window open. A page's subscriptions end with its document:
// when a web view commits a new one (reload or navigation), its entries in the host record go.
//
//   auto events = std::make_shared<EventComponent>(
//       [&bridge](const std::string& label, std::string script) { bridge.evaluate_in(label, …); });
//   store.add(events);
//   events->emit("order-ready", "{\"table\":4}", TargetFilter::all());   // from any thread

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/events/event_registry.hpp"
#include "bridge/events/host_events.hpp"
#include "command/component.hpp"

namespace morvella::bridge {

class EventComponent : public command::Component {
 public:
  // Hands a script to the page of a web view, from any thread; dropped when it is gone.
  using Evaluate = std::function<void(const std::string& webview_label, std::string script)>;

  explicit EventComponent(Evaluate evaluate);

  // Delivers one emission to every web view that subscribed to `event` (any thread).
  void emit(std::string_view event, std::string_view payload_json, const TargetFilter& filter);
  void emit(const HostEvent& event) { emit(event.name, event.payload, event.filter); }

  const EventRegistry& registry() const { return registry_; }

  // The group's page script (`unregisterListener`), set before the first window.
  void set_page_scripts(std::vector<std::string> scripts) { scripts_ = std::move(scripts); }
  std::vector<std::string> page_scripts() const override { return scripts_; }

  void window_ready(window::Shell& shell, const std::string& label) override;
  void on_page_load(const std::string& webview_label, native::PageLoadPhase phase,
                    const std::string& url) override;

 private:
  void on_window_event(const std::string& label, const window::WindowEvent& event);

  Evaluate evaluate_;
  EventRegistry registry_;
  std::vector<std::string> scripts_;
};

}  // namespace morvella::bridge
