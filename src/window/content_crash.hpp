#pragma once
// When the engine's content process keeps ending. One end reloads the page at once, as it always
// has. Ends that follow each other form a streak, which lasts until no process has ended for a
// minute: the second and third ends of a streak reload after growing pauses (1 s, then 2 s), and
// the fourth gives up: the window shows the program's own error page naming the cause, with its
// Retry button, instead of reloading again. A later end in the same streak (the error page's own
// process, or a Retry that met the same fault) shows the error page again after a pause that
// doubles up to 30 s, so a process that dies at every start is started at most about twice a
// minute.
//
//   record->web_view->set_callbacks(with_crash_recovery(callbacks, *record->web_view,
//                                                       application, icon, report));
//
// Everything here runs on the main thread, the timer's tasks too.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "native/application.hpp"
#include "native/web_view.hpp"
#include "window/load_retry.hpp"

namespace morvella::window {

// The counting and the pauses of a streak, with the time given by the caller.
class CrashStreak {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kCalm{60000};  // no end for this long: a new streak
  static constexpr int kGiveUpAt = 4;                       // the end that shows the error page
  static constexpr std::chrono::milliseconds kFirstPause{1000};
  static constexpr std::chrono::milliseconds kLongestPause{30000};

  enum class Action { Reload, ShowErrorPage };
  struct Decision {
    Action action = Action::Reload;
    std::chrono::milliseconds delay{0};  // before the action
    int ends = 0;                        // in this streak, this one included
    std::chrono::milliseconds span{0};   // from the streak's first end to this one
  };

  Decision ended(Clock::time_point now);

 private:
  int ends_ = 0;
  Clock::time_point first_{};
  Clock::time_point last_{};
};

// Renders the error page for a page whose content process kept ending.
using CrashPageRenderer =
    std::function<std::string(const std::string& url, native::ContentProcessEnd reason, int ends,
                              std::chrono::milliseconds span)>;

// The recovery of one web view: feed it the ends of its content process.
class CrashRecovery {
 public:
  CrashRecovery(native::WebView& web_view, std::unique_ptr<RetryTimer> timer,
                CrashPageRenderer render_page, std::function<CrashStreak::Clock::time_point()> now,
                std::function<void(const std::string&)> report);

  void process_ended(native::ContentProcessEnd reason);

 private:
  native::WebView& web_view_;
  std::unique_ptr<RetryTimer> timer_;
  CrashPageRenderer render_page_;
  std::function<CrashStreak::Clock::time_point()> now_;
  std::function<void(const std::string&)> report_;
  CrashStreak streak_;
};

// The line written on standard error when the window gives up reloading.
std::string crash_report_line(native::ContentProcessEnd reason, int ends,
                              std::chrono::milliseconds span);

// Adds the recovery to a web view's callbacks (owned by them, so it lives exactly as long as the
// web view keeps them). `report` receives the one line said when the window gives up; the error
// page shows `icon` when given.
native::WebViewCallbacks with_crash_recovery(native::WebViewCallbacks callbacks,
                                             native::WebView& web_view,
                                             native::Application& application,
                                             std::optional<native::RgbaImage> icon,
                                             std::function<void(const std::string&)> report);

}  // namespace morvella::window
