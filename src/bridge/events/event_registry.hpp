#pragma once
// The host's record of page event subscriptions: web-view label → event name → (event id,
// `ListenerTarget`), behind one mutex, plus the per-application event-id counter. Emitting reads
// the record under the lock, collects for each web view the ids an emission reaches, and hands
// back the delivery scripts; the caller evaluates them with no lock held.
//
//   EventRegistry events;
//   uint32_t id = events.next_event_id();                       // 0, 1, …
//   events.add("main", "host://resize", ListenerTarget::any(), id);
//   for (auto& d : events.deliveries("host://resize", TargetFilter::window_event("main")))
//     evaluate_in(d.webview_label, deliver_script("host://resize", payload, d.ids));

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/events/listener_target.hpp"
#include "support/mutex.hpp"

namespace morvella::bridge {

inline constexpr std::string_view kCloseRequestedEvent = "host://close-requested";

// The ids of one web view's subscriptions that an emission reaches (possibly none: the web view
// still gets the delivery script).
struct EventDelivery {
  std::string webview_label;
  std::vector<std::uint32_t> ids;
};

class EventRegistry {
 public:
  std::uint32_t next_event_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

  void add(const std::string& webview_label, const std::string& event, ListenerTarget target,
           std::uint32_t id);
  // Removing an id that is not there does nothing.
  void remove(std::string_view webview_label, std::string_view event, std::uint32_t id);
  // Forgets every subscription of a web view that is gone.
  void remove_webview(std::string_view webview_label);

  // For each web view with at least one subscription to `event`: the ids that pass `filter` (and
  // every `Any` one), in id order. Cheap when nobody subscribed to anything.
  std::vector<EventDelivery> deliveries(std::string_view event, const TargetFilter& filter) const;

  // Whether a close request of the window `window_label` is left to the page: some web view
  // holds a `Window` or `WebviewWindow` subscription of that label to "host://close-requested".
  bool page_handles_close(std::string_view window_label) const;

 private:
  using ByEvent = std::map<std::string, std::map<std::uint32_t, ListenerTarget>, std::less<>>;

  std::atomic<std::uint32_t> next_id_{0};
  mutable Mutex mutex_;
  std::map<std::string, ByEvent, std::less<>> by_webview_ GUARDED_BY(mutex_);
  std::atomic<std::size_t> count_{0};  // subscriptions in the record, read without the lock
};

// The script `listen` evaluates in the subscribing page: makes the page record (a non-enumerable
// `Object.create(null)` on `window`) and the event's object when missing, then defines the
// configurable property `id` holding {target, handlerId}.
std::string subscribe_script(std::string_view event, std::uint32_t id, const ListenerTarget& target,
                             std::uint32_t handler);

// The script that delivers one emission to a page: calls the page's listener function with the
// event data and the ids. `payload_json` is the payload serialised once for every web view.
std::string deliver_script(std::string_view event, std::string_view payload_json,
                           const std::vector<std::uint32_t>& ids);

}  // namespace morvella::bridge
