// The recovery from a content process that keeps ending, on the scripted backend with a clock
// and a timer the test drives: one end reloads at once, a streak backs off and then shows the
// error page instead of reloading, the streak ends after a calm minute, and a long streak keeps
// its pauses bounded.
#include "window/content_crash.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "backend_scripted/scripted_application.hpp"

namespace morvella::window {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = CrashStreak::Clock;

struct TimerLog {
  std::vector<milliseconds> started;
  std::function<void()> pending;
  void fire() {
    auto task = std::exchange(pending, nullptr);
    ASSERT_TRUE(task) << "no pause pending";
    task();
  }
};

class FakeTimer : public RetryTimer {
 public:
  explicit FakeTimer(std::shared_ptr<TimerLog> log) : log_(std::move(log)) {}
  void start(milliseconds delay, std::function<void()> task) override {
    log_->started.push_back(delay);
    log_->pending = std::move(task);
  }
  void stop() override { log_->pending = nullptr; }

 private:
  std::shared_ptr<TimerLog> log_;
};

TEST(CrashStreak, BacksOffThenGivesUpAndStartsAgainAfterACalmMinute) {
  using Action = CrashStreak::Action;
  struct Case {
    milliseconds after_previous;
    Action action;
    milliseconds delay;
    int ends;
  };
  const Case cases[] = {
      {seconds(0), Action::Reload, seconds(0), 1},  // a single end: reload at once
      {milliseconds(700), Action::Reload, seconds(1), 2},
      {milliseconds(1700), Action::Reload, seconds(2), 3},
      {milliseconds(2700), Action::ShowErrorPage, seconds(0), 4},  // given up
      {seconds(59), Action::ShowErrorPage, seconds(1), 5},  // the error page's process ended too
      {seconds(2), Action::ShowErrorPage, seconds(2), 6},
      {seconds(61), Action::Reload, seconds(0), 1},  // a calm minute: a new streak
      {seconds(50), Action::Reload, seconds(1), 2},
  };
  CrashStreak streak;
  Clock::time_point now{};
  for (const Case& c : cases) {
    now += c.after_previous;
    auto decision = streak.ended(now);
    SCOPED_TRACE(c.ends);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.delay, c.delay);
    EXPECT_EQ(decision.ends, c.ends);
  }
}

TEST(CrashStreak, PausesOfALongStreakStayBounded) {
  CrashStreak streak;
  Clock::time_point now{};
  milliseconds longest{0};
  for (int i = 0; i < 200; ++i) {
    now += seconds(1);
    longest = std::max(longest, streak.ended(now).delay);
  }
  EXPECT_EQ(longest, CrashStreak::kLongestPause);
  EXPECT_LT(CrashStreak::kLongestPause, CrashStreak::kCalm);  // the streak never breaks itself
}

native::WebViewOptions page() {
  native::WebViewOptions options;
  options.url = "https://app.morvella.com/orders";
  return options;
}

struct Fixture : ::testing::Test {
  std::unique_ptr<backend_scripted::ScriptedApplication> app =
      backend_scripted::create_scripted_application();
  std::unique_ptr<native::Window> window = std::move(*app->create_window({}));
  std::unique_ptr<native::WebView> owned = std::move(*app->create_web_view(*window, page()));
  backend_scripted::ScriptedWebView& view = *app->web_view("");
  std::shared_ptr<TimerLog> timer = std::make_shared<TimerLog>();
  Clock::time_point now{};
  std::vector<std::string> said;

  void SetUp() override {
    auto render = [](const std::string& url, native::ContentProcessEnd reason, int ends,
                     milliseconds) {
      return "crash page " + url + " " + std::to_string(static_cast<int>(reason)) + " " +
             std::to_string(ends);
    };
    auto recovery = std::make_shared<CrashRecovery>(
        view, std::make_unique<FakeTimer>(timer), render, [this] { return now; },
        [this](const std::string& line) { said.push_back(line); });
    native::WebViewCallbacks callbacks;
    callbacks.content_process_ended = [recovery](native::ContentProcessEnd reason) {
      recovery->process_ended(reason);
    };
    view.set_callbacks(callbacks);
  }

  size_t count(const std::string& call) const {
    const auto& calls = app->calls();
    return std::count(calls.begin(), calls.end(), call);
  }
  void end_after(milliseconds pause) {
    now += pause;
    view.end_content_process();
  }
};

TEST_F(Fixture, AStreakReloadsLaterEachTimeThenShowsTheErrorPageOnce) {
  const std::string reload = "reload https://app.morvella.com/orders";
  end_after(seconds(0));
  EXPECT_EQ(count(reload), 1u);  // at once, as a single crash always did
  EXPECT_FALSE(timer->pending);

  end_after(milliseconds(500));
  EXPECT_EQ(count(reload), 1u);  // not yet: after a pause
  timer->fire();
  EXPECT_EQ(count(reload), 2u);

  end_after(milliseconds(1500));
  timer->fire();
  EXPECT_EQ(count(reload), 3u);
  EXPECT_EQ(timer->started, (std::vector<milliseconds>{seconds(1), seconds(2)}));

  end_after(milliseconds(2500));
  EXPECT_EQ(count(reload), 3u);  // no more reloads
  EXPECT_EQ(count("show_error_page https://app.morvella.com/orders"), 1u);
  EXPECT_EQ(view.error_page(), "crash page https://app.morvella.com/orders 0 4");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0],
            "The web content process crashed: it ended 4 times in 4500 ms, so the window shows the "
            "error page instead of reloading the page again.");

  // The error page's own process ends too: shown again after a pause, never reloaded, and the
  // diagnostic line is not repeated.
  end_after(milliseconds(300));
  EXPECT_EQ(count("show_error_page https://app.morvella.com/orders"), 1u);
  timer->fire();
  EXPECT_EQ(count("show_error_page https://app.morvella.com/orders"), 2u);
  EXPECT_EQ(count(reload), 3u);
  EXPECT_EQ(said.size(), 1u);
}

TEST_F(Fixture, EndsFarApartEachReloadAtOnce) {
  for (int i = 0; i < 5; ++i) end_after(seconds(90));
  EXPECT_EQ(count("reload https://app.morvella.com/orders"), 5u);
  EXPECT_TRUE(timer->started.empty());
  EXPECT_TRUE(view.error_page().empty());
}

}  // namespace
}  // namespace morvella::window
