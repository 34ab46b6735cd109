#pragma once
// When the web app cannot be reached: a web view whose main-frame load fails on the way to the
// server shows the program's own failure page in place of the page (same URL, same origin) and
// loads that URL again by itself, after growing pauses (2 s, doubling, at most 60 s) and at once
// when the system reports the network back. The page's Retry button reloads at once. When a load
// succeeds the web app simply is there, and the pauses start again from 2 s.
//
//   record->web_view->set_callbacks(
//       with_load_retry(callbacks(label), *record->web_view, application, icon));
//
// Everything here runs on the main thread, the timer's tasks too.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "native/application.hpp"
#include "native/web_view.hpp"

namespace morvella::window {

// The pauses between automatic attempts: each call of `next` returns the current pause and
// doubles it for the following one, up to the ceiling.
class RetryPauses {
 public:
  static constexpr std::chrono::milliseconds kFirst{2000};
  static constexpr std::chrono::milliseconds kLongest{60000};

  std::chrono::milliseconds next();
  void reset() { next_ = kFirst; }

 private:
  std::chrono::milliseconds next_ = kFirst;
};

// A one-shot timer whose task runs on the main thread. Starting it again replaces the pending
// task; stopping it (or destroying it) guarantees the pending task never runs.
class RetryTimer {
 public:
  virtual ~RetryTimer() = default;
  virtual void start(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual void stop() = 0;
};

// The real timer: the application loop's own delayed task (main thread only).
std::unique_ptr<RetryTimer> make_loop_timer(native::Application& application);

// Renders the failure page for a failure and the pause before the next attempt.
using FailurePageRenderer =
    std::function<std::string(const native::LoadFailure&, std::chrono::milliseconds retry_in)>;

// The retry policy of one web view. Feed it the web view's load failures, page loads and
// network reports; it drives the web view through `show_error_page` and `reload`.
class LoadRetry {
 public:
  LoadRetry(native::WebView& web_view, std::unique_ptr<RetryTimer> timer,
            FailurePageRenderer render_page);

  void load_failed(const native::LoadFailure& failure);
  // Any page that starts loading is an answer from a server: the failure is over.
  void page_load_started();
  void network_available();

  // The failure being shown, if any (for tests and diagnostics).
  const std::optional<native::LoadFailure>& failing() const { return failing_; }

 private:
  void attempt();

  native::WebView& web_view_;
  std::unique_ptr<RetryTimer> timer_;
  FailurePageRenderer render_page_;
  RetryPauses pauses_;
  std::optional<native::LoadFailure> failing_;
  bool attempt_in_flight_ = false;  // our own reload, not answered yet
};

// Adds the retry policy to a web view's callbacks (the policy is owned by them, so it lives
// exactly as long as the web view keeps them). The failure page shows `icon` when given.
native::WebViewCallbacks with_load_retry(native::WebViewCallbacks callbacks,
                                         native::WebView& web_view,
                                         native::Application& application,
                                         std::optional<native::RgbaImage> icon);
// The same with a timer of the caller's choice (tests pass one they control).
native::WebViewCallbacks with_load_retry(native::WebViewCallbacks callbacks,
                                         native::WebView& web_view,
                                         std::unique_ptr<RetryTimer> timer,
                                         std::optional<native::RgbaImage> icon);

}  // namespace morvella::window
