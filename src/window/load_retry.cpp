#include "window/load_retry.hpp"

#include <algorithm>
#include <utility>

#include "window/load_failure_page.hpp"

namespace morvella::window {

std::chrono::milliseconds RetryPauses::next() {
  auto pause = next_;
  next_ = std::min(next_ * 2, kLongest);
  return pause;
}

namespace {

// One delayed task of the loop at a time: starting again cancels the one still waiting.
class LoopTimer final : public RetryTimer {
 public:
  explicit LoopTimer(native::Application& application) : app_(application) {}
  ~LoopTimer() override { stop(); }

  void start(std::chrono::milliseconds delay, std::function<void()> task) override {
    stop();
    auto posted = app_.post_delayed(delay, [this, task = std::move(task)] {
      pending_.reset();
      task();
    });
    if (posted) pending_ = *posted;  // refused once the loop has stopped: nothing to retry then
  }

  void stop() override {
    if (pending_) app_.cancel_delayed(*std::exchange(pending_, std::nullopt));
  }

 private:
  native::Application& app_;
  std::optional<native::DelayedTaskId> pending_;
};

}  // namespace

std::unique_ptr<RetryTimer> make_loop_timer(native::Application& application) {
  return std::make_unique<LoopTimer>(application);
}

LoadRetry::LoadRetry(native::WebView& web_view, std::unique_ptr<RetryTimer> timer,
                     FailurePageRenderer render_page)
    : web_view_(web_view), timer_(std::move(timer)), render_page_(std::move(render_page)) {}

void LoadRetry::load_failed(const native::LoadFailure& failure) {
  // Every failed attempt, ours or the user's, makes the next pause longer.
  failing_ = failure;
  attempt_in_flight_ = false;
  auto pause = pauses_.next();
  web_view_.show_error_page(render_page_(failure, pause), failure.url);
  timer_->start(pause, [this] { attempt(); });
}

void LoadRetry::page_load_started() {
  failing_.reset();
  attempt_in_flight_ = false;
  timer_->stop();
  pauses_.reset();
}

void LoadRetry::network_available() {
  // A network that comes back makes the old pauses meaningless: try now, then start again
  // from the shortest pause. An attempt already under way is not interrupted.
  if (!failing_ || attempt_in_flight_) return;
  pauses_.reset();
  attempt();
}

void LoadRetry::attempt() {
  if (!failing_) return;
  timer_->stop();
  attempt_in_flight_ = true;
  web_view_.load_url(failing_->url);  // the same URL, in the same web view and data store
}

native::WebViewCallbacks with_load_retry(native::WebViewCallbacks callbacks,
                                         native::WebView& web_view,
                                         native::Application& application,
                                         std::optional<native::RgbaImage> icon) {
  return with_load_retry(std::move(callbacks), web_view, make_loop_timer(application),
                         std::move(icon));
}

native::WebViewCallbacks with_load_retry(native::WebViewCallbacks callbacks,
                                         native::WebView& web_view,
                                         std::unique_ptr<RetryTimer> timer,
                                         std::optional<native::RgbaImage> icon) {
  std::shared_ptr<const native::RgbaImage> page_icon;
  if (icon) page_icon = std::make_shared<const native::RgbaImage>(std::move(*icon));
  auto render = [page_icon](const native::LoadFailure& failure,
                            std::chrono::milliseconds retry_in) {
    return render_load_failure_page(failure, retry_in, page_icon.get());
  };
  auto retry = std::make_shared<LoadRetry>(web_view, std::move(timer), std::move(render));
  callbacks.page_load = [retry, next = std::move(callbacks.page_load)](native::PageLoadPhase phase,
                                                                       const std::string& url) {
    if (phase == native::PageLoadPhase::Started) retry->page_load_started();
    if (next) next(phase, url);
  };
  callbacks.load_failed =
      [retry, next = std::move(callbacks.load_failed)](const native::LoadFailure& failure) {
        retry->load_failed(failure);
        if (next) next(failure);
      };
  callbacks.network_available = [retry, next = std::move(callbacks.network_available)] {
    retry->network_available();
    if (next) next();
  };
  return callbacks;
}

}  // namespace morvella::window
