/*
 * Keeps subscriptions in nested maps and builds the scripts that carry them to pages. The maps
 * change only under the mutex, and the atomic count follows the number of ids in them so that
 * readers can skip the lock when there are none. Empty inner maps are pruned on removal, so a web
 * view listed under an event has at least one id there. The script builders are plain functions
 * that touch no registry state.
 */
#include "bridge/events/event_registry.hpp"

#include "support/json.hpp"

namespace morvella::bridge {

void EventRegistry::add(const std::string& webview_label, const std::string& event,
                        ListenerTarget target, std::uint32_t id) {
  MutexLock lock(mutex_);
  auto& ids = by_webview_[webview_label][event];
  // Adding an id that is already there under the same web view and event replaces its target and
  // must not raise the count.
  if (ids.insert_or_assign(id, std::move(target)).second) ++count_;
}

void EventRegistry::remove(std::string_view webview_label, std::string_view event,
                           std::uint32_t id) {
  MutexLock lock(mutex_);
  auto view = by_webview_.find(webview_label);
  if (view == by_webview_.end()) return;
  auto name = view->second.find(event);
  if (name == view->second.end()) return;
  if (name->second.erase(id) != 0) --count_;
  // Inner map first, then outer: dropping the last event name is what can leave the web view's map
  // empty.
  if (name->second.empty()) view->second.erase(name);
  if (view->second.empty()) by_webview_.erase(view);
}

void EventRegistry::remove_webview(std::string_view webview_label) {
  MutexLock lock(mutex_);
  auto view = by_webview_.find(webview_label);
  if (view == by_webview_.end()) return;
  // Counted before the erase, while the sizes can still be read: three ids under one event and two
  // under another lower the count by five.
  for (const auto& [event, ids] : view->second) count_ -= ids.size();
  by_webview_.erase(view);
}

std::vector<EventDelivery> EventRegistry::deliveries(std::string_view event,
                                                     const TargetFilter& filter) const {
  std::vector<EventDelivery> out;
  // The host emits on every resize and move: with no subscription at all, take no lock.
  if (count_.load(std::memory_order_relaxed) == 0) return out;
  MutexLock lock(mutex_);
  for (const auto& [label, by_event] : by_webview_) {
    auto name = by_event.find(event);
    if (name == by_event.end()) continue;
    // Added before the filter runs, so a web view whose ids all fail still gets an entry with an
    // empty list.
    EventDelivery& delivery = out.emplace_back(EventDelivery{label, {}});
    for (const auto& [id, target] : name->second) {
      if (filter.passes(target)) delivery.ids.push_back(id);
    }
  }
  return out;
}

bool EventRegistry::page_handles_close(std::string_view window_label) const {
  if (count_.load(std::memory_order_relaxed) == 0) return false;
  MutexLock lock(mutex_);
  // Searches every web view, not just the window's own, because a page may listen for another
  // window's close request.
  for (const auto& [label, by_event] : by_webview_) {
    auto name = by_event.find(kCloseRequestedEvent);
    if (name == by_event.end()) continue;
    for (const auto& [id, target] : name->second) {
      bool names_window = target.kind == ListenerTarget::Kind::window ||
                          target.kind == ListenerTarget::Kind::webview_window;
      if (names_window && target.label == window_label) return true;
    }
  }
  return false;
}

// The event name goes in as a quoted JSON string. Objects without a prototype keep a name such as
// "constructor" from finding an inherited member. The configurable property can later be deleted
// or defined again.
std::string subscribe_script(std::string_view event, std::uint32_t id, const ListenerTarget& target,
                             std::uint32_t handler) {
  std::string script =
      "(function () {\n"
      "  var key = '__internal_unstable_listeners_object_id__';\n"
      "  if (!Object.prototype.hasOwnProperty.call(window, key)) {\n"
      "    Object.defineProperty(window, key, { value: Object.create(null) });\n"
      "  }\n"
      "  var listeners = window[key];\n"
      "  var name = ";
  script += json::quote(event);
  script +=
      ";\n"
      "  var byEvent = listeners[name] || (listeners[name] = Object.create(null));\n"
      "  Object.defineProperty(byEvent, ";
  script += std::to_string(id);
  script += ", { value: { target: ";
  script += to_json_text(target);
  script += ", handlerId: ";
  script += std::to_string(handler);
  script += " }, configurable: true });\n})()";
  return script;
}

std::string deliver_script(std::string_view event, std::string_view payload_json,
                           const std::vector<std::uint32_t>& ids) {
  std::string list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) list += ',';
    list += std::to_string(ids[i]);
  }
  list += ']';
  std::string script;
  // The fixed text takes 120 characters, so 128 covers it and the appends need no further
  // allocation.
  script.reserve(payload_json.size() + list.size() + event.size() + 128);
  script += "(function () { const fn = window['__internal_unstable_listeners_function_id__']; ";
  // The guard makes the script do nothing in a page that has not defined the listener function.
  script += "fn && fn({event: '";
  script += event;
  script += "', payload: ";
  script += payload_json;
  script += "}, ";
  script += list;
  script += ") })()";
  return script;
}

}  // namespace morvella::bridge
