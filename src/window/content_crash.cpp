/*
 * Turns each end of a web view's content process into a reload or an error page, at once or after
 * a pause. The callback built by with_crash_recovery passes the end to process_ended, which asks
 * the streak counter for a decision and wraps it as an action to run now or give to the timer. The
 * counter lives in the recovery object, so successive ends of one view add up across calls.
 */
#include "window/content_crash.hpp"

#include <algorithm>
#include <utility>

#include "window/load_failure_page.hpp"

namespace morvella::window {

using std::chrono::milliseconds;

CrashStreak::Decision CrashStreak::ended(Clock::time_point now) {
  // The gap is measured from the previous end, not the first, so a streak can last far longer than
  // kCalm. An end exactly 60 s after the last still belongs to it, because the comparison is
  // strict.
  if (ends_ == 0 || now - last_ > kCalm) {
    ends_ = 0;
    first_ = now;
  }
  last_ = now;
  ++ends_;
  Decision decision;
  decision.ends = ends_;
  decision.span = std::chrono::duration_cast<milliseconds>(now - first_);
  if (ends_ == 1) return decision;  // a single end reloads at once
  if (ends_ < kGiveUpAt) {
    // The second end shifts by 0 and waits 1000 ms, the third shifts by 1 and waits 2000 ms. The
    // return above for a first end keeps the shift count from going negative.
    decision.delay = kFirstPause * (1 << (ends_ - 2));
    return decision;
  }
  decision.action = Action::ShowErrorPage;
  // The fourth end itself skips this block and keeps a zero delay, so the error page appears at
  // once.
  if (ends_ > kGiveUpAt) {
    // Bounded before shifting: a long streak must not overflow the shift.
    const int doublings = std::min(ends_ - kGiveUpAt - 1, 5);
    // The fifth end waits 1 s and the ninth 16 s; from the tenth on, 32 s is cut to 30 s.
    decision.delay = std::min<milliseconds>(kFirstPause * (1 << doublings), kLongestPause);
  }
  return decision;
}

CrashRecovery::CrashRecovery(native::WebView& web_view, std::unique_ptr<RetryTimer> timer,
                             CrashPageRenderer render_page,
                             std::function<CrashStreak::Clock::time_point()> now,
                             std::function<void(const std::string&)> report)
    : web_view_(web_view),
      timer_(std::move(timer)),
      render_page_(std::move(render_page)),
      now_(std::move(now)),
      report_(std::move(report)) {}

void CrashRecovery::process_ended(native::ContentProcessEnd reason) {
  const CrashStreak::Decision decision = streak_.ended(now_());
  std::function<void()> action;
  if (decision.action == CrashStreak::Action::Reload) {
    action = [this] { web_view_.reload(); };
  } else {
    // Tested for equality so that a streak is reported once, however many ends follow the fourth.
    if (decision.ends == CrashStreak::kGiveUpAt && report_) {
      report_(crash_report_line(reason, decision.ends, decision.span));
    }
    // The view's address stays the page's own while it shows nothing or the error page, so
    // Retry (a reload of the error page) loads the page again.
    action = [this, reason, decision] {
      // The address is read when the action runs, which may be after a pause.
      const std::string url = web_view_.url();
      web_view_.show_error_page(render_page_(url, reason, decision.ends, decision.span), url);
    };
  }
  if (decision.delay.count() == 0) {
    // A pause from an earlier end may still be pending: if the fourth end comes within the third's
    // 2 s, that reload would otherwise replace the error page just shown.
    timer_->stop();
    action();
  } else {
    timer_->start(decision.delay, std::move(action));
  }
}

std::string crash_report_line(native::ContentProcessEnd reason, int ends, milliseconds span) {
  const char* cause = reason == native::ContentProcessEnd::OutOfMemory ? "ran out of memory"
                      : reason == native::ContentProcessEnd::Crashed   ? "crashed"
                                                                       : "was ended";
  return "The web content process " + std::string(cause) + ": it ended " + std::to_string(ends) +
         " times in " + std::to_string(span.count()) +
         " ms, so the window shows the error page instead of reloading the page again.";
}

native::WebViewCallbacks with_crash_recovery(native::WebViewCallbacks callbacks,
                                             native::WebView& web_view,
                                             native::Application& application,
                                             std::optional<native::RgbaImage> icon,
                                             std::function<void(const std::string&)> report) {
  std::shared_ptr<const native::RgbaImage> page_icon;
  if (icon) page_icon = std::make_shared<const native::RgbaImage>(std::move(*icon));
  auto render = [page_icon](const std::string& url, native::ContentProcessEnd reason, int ends,
                            milliseconds span) {
    return render_content_crash_page(url, reason, ends, span, page_icon.get());
  };
  auto recovery = std::make_shared<CrashRecovery>(
      web_view, make_loop_timer(application), std::move(render),
      [] { return CrashStreak::Clock::now(); }, std::move(report));
  // The capture takes the existing handler out before the assignment overwrites it, so both run,
  // recovery first. The recovery is held by shared_ptr because std::function needs a copyable
  // callable and its unique_ptr timer makes it move-only.
  callbacks.content_process_ended = [recovery, next = std::move(callbacks.content_process_ended)](
                                        native::ContentProcessEnd reason) {
    recovery->process_ended(reason);
    if (next) next(reason);
  };
  return callbacks;
}

}  // namespace morvella::window
