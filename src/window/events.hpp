#pragma once
// Loop notifications and window events as plain records, and the one-shot decisions handed to
// everyone who sees a close or exit request.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "native/geometry.hpp"
#include "native/window.hpp"
#include "support/mutex.hpp"

namespace morvella::window {

// A one-shot answer slot. Any receiver may answer prevent, from any thread; the loop reads the
// slot once after every receiver has run, and answers given after that read do not count.
class Decision {
 public:
  void prevent() {
    MutexLock lock(mutex_);
    if (!read_) prevented_ = true;
  }
  // Reads the slot; later answers are ignored. True when someone answered prevent.
  bool take() {
    MutexLock lock(mutex_);
    read_ = true;
    return prevented_;
  }

 private:
  Mutex mutex_;
  bool prevented_ GUARDED_BY(mutex_) = false;
  bool read_ GUARDED_BY(mutex_) = false;
};
using DecisionPtr = std::shared_ptr<Decision>;

namespace window_event {
struct Resized {
  native::PhysicalSize size;  // new inner size
};
struct Moved {
  native::PhysicalPosition position;  // new outer position
};
struct CloseRequested {
  DecisionPtr decision;
};
struct Destroyed {};
struct FocusChanged {
  bool focused = false;
};
struct ScaleFactorChanged {
  double scale_factor = 1.0;
  native::PhysicalSize inner_size;
};
struct DragDrop {
  native::DragDropEvent event;
};
struct ThemeChanged {
  native::Theme theme = native::Theme::Light;
};
}  // namespace window_event

using WindowEvent = std::variant<window_event::Resized, window_event::Moved,
                                 window_event::CloseRequested, window_event::Destroyed,
                                 window_event::FocusChanged, window_event::ScaleFactorChanged,
                                 window_event::DragDrop, window_event::ThemeChanged>;

namespace webview_event {
struct DragDrop {
  native::DragDropEvent event;
};
}  // namespace webview_event
using WebViewEvent = std::variant<webview_event::DragDrop>;

namespace notification {
struct Ready {};
struct Window {
  std::string label;
  WindowEvent event;
};
struct WebView {
  std::string label;
  WebViewEvent event;
};
struct ExitRequested {
  std::optional<int> code;  // absent: the last window went away
  DecisionPtr decision;
};
struct Exit {};
struct MenuActivated {
  std::string id;
};
struct Reopen {
  bool has_visible_windows = false;
};
struct UrlsOpened {
  std::vector<std::string> urls;
};
struct Resumed {};
struct EventsCleared {};
}  // namespace notification

using LoopNotification =
    std::variant<notification::Ready, notification::Window, notification::WebView,
                 notification::ExitRequested, notification::Exit, notification::MenuActivated,
                 notification::Reopen, notification::UrlsOpened, notification::Resumed,
                 notification::EventsCleared>;

// Short names for logs and tests: "ready", "window main resized", "exit", ...
std::string describe(const WindowEvent& event);
std::string describe(const LoopNotification& notification);

}  // namespace morvella::window
