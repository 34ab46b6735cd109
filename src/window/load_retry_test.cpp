// The retry policy on the scripted backend with a timer the test fires by hand: the pauses, the
// page shown in place of the failed one, the reset on success and the network coming back. Then
// the real timer on the scripted loop.
#include "window/load_retry.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "backend_scripted/scripted_application.hpp"

namespace morvella::window {
namespace {

using std::chrono::milliseconds;

// What the fake timer was asked; `fire` runs the pending task as if its pause had passed.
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

constexpr const char* kUrl = "https://app.morvella.com/orders?day=today";

native::LoadFailure failure(native::LoadErrorKind kind = native::LoadErrorKind::NameResolution) {
  native::LoadFailure failure;
  failure.url = kUrl;
  failure.kind = kind;
  failure.message = "Error resolving \"app.morvella.com\"";
  return failure;
}

struct Fixture : ::testing::Test {
  std::unique_ptr<backend_scripted::ScriptedApplication> app =
      backend_scripted::create_scripted_application();
  std::unique_ptr<native::Window> window = std::move(*app->create_window({}));
  std::unique_ptr<native::WebView> owned = std::move(*app->create_web_view(*window, {}));
  backend_scripted::ScriptedWebView& view = *app->web_view("");
  std::shared_ptr<TimerLog> timer = std::make_shared<TimerLog>();
  std::vector<std::string> page_loads;  // what the shell's own callback still sees

  void SetUp() override {
    native::WebViewCallbacks shell_callbacks;
    shell_callbacks.page_load = [this](native::PageLoadPhase, const std::string& url) {
      page_loads.push_back(url);
    };
    view.set_callbacks(with_load_retry(std::move(shell_callbacks), view,
                                       std::make_unique<FakeTimer>(timer), std::nullopt));
  }

  size_t count(const std::string& call) const {
    const auto& calls = app->calls();
    return std::count(calls.begin(), calls.end(), call);
  }
};

TEST(RetryPauses, DoubleFromTwoSecondsToAtMostOneMinute) {
  RetryPauses pauses;
  std::vector<long> seen;
  for (int i = 0; i < 8; ++i) seen.push_back(pauses.next().count());
  EXPECT_EQ(seen, (std::vector<long>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  pauses.reset();
  EXPECT_EQ(pauses.next().count(), 2000);
}

TEST_F(Fixture, FailureShowsTheProgramsPageAndRetriesTheSameUrlAfterGrowingPauses) {
  view.fail_load(failure());
  EXPECT_EQ(count(std::string("show_error_page ") + kUrl), 1u);
  EXPECT_NE(view.error_page().find("\"host\":\"app.morvella.com\""), std::string::npos);
  EXPECT_NE(view.error_page().find("\"retryInMs\":2000"), std::string::npos);
  EXPECT_EQ(view.url(), kUrl);

  for (int attempt = 1; attempt <= 3; ++attempt) {
    timer->fire();
    EXPECT_EQ(count(std::string("load_url ") + kUrl), size_t(attempt));
    view.fail_load(failure());
  }
  EXPECT_EQ(timer->started, (std::vector<milliseconds>{milliseconds(2000), milliseconds(4000),
                                                       milliseconds(8000), milliseconds(16000)}));
  EXPECT_NE(view.error_page().find("\"retryInMs\":16000"), std::string::npos);
  EXPECT_TRUE(page_loads.empty());
}

TEST_F(Fixture, ALoadThatStartsEndsTheFailureAndTheNextFailureStartsAgainFromTwoSeconds) {
  view.fail_load(failure());
  timer->fire();
  view.fail_load(failure(native::LoadErrorKind::ConnectionRefused));  // pending: 4 s
  ASSERT_TRUE(timer->pending);

  view.navigate(kUrl);  // the server answered (the user's Retry, or a later navigation)
  EXPECT_FALSE(timer->pending);
  EXPECT_EQ(page_loads, (std::vector<std::string>{kUrl, kUrl}));  // started and finished

  view.fail_load(failure());
  EXPECT_EQ(timer->started.back(), milliseconds(2000));
}

TEST_F(Fixture, NetworkBackRetriesAtOnceOnlyWhileFailing) {
  view.network_available();  // nothing is failing: nothing happens
  EXPECT_EQ(count(std::string("load_url ") + kUrl), 0u);

  view.fail_load(failure());
  timer->fire();
  view.fail_load(failure());  // next pause 4 s
  view.network_available();
  EXPECT_EQ(count(std::string("load_url ") + kUrl), 2u);
  EXPECT_FALSE(timer->pending);  // the attempt replaced the pending one

  view.network_available();  // an attempt is under way: not interrupted by another
  EXPECT_EQ(count(std::string("load_url ") + kUrl), 2u);

  view.fail_load(failure());  // the network came back, the server did not: from 2 s again
  EXPECT_EQ(timer->started.back(), milliseconds(2000));
}

TEST_F(Fixture, TheLaterFailureOfAnotherPageIsRetriedAtItsOwnUrl) {
  view.navigate(kUrl);
  native::LoadFailure later = failure(native::LoadErrorKind::ConnectionReset);
  later.url = "https://app.morvella.com/reports";
  view.fail_load(later);
  timer->fire();
  EXPECT_EQ(count("load_url https://app.morvella.com/reports"), 1u);
}

// The real timer on the scripted loop: the task runs on the loop once its pause has passed,
// starting again replaces it, and stopping or destroying the timer cancels it.
TEST(LoopTimer, RunsOnTheLoopAfterItsPauseAndOnlyTheLastStartCounts) {
  using Clock = std::chrono::steady_clock;
  auto app = backend_scripted::create_scripted_application();
  std::vector<std::string> ran;
  Clock::duration waited{};
  auto replaced = make_loop_timer(*app);
  auto stopped = make_loop_timer(*app);
  auto destroyed = make_loop_timer(*app);
  native::ApplicationCallbacks callbacks;
  callbacks.launched = [&] {
    auto started = Clock::now();
    replaced->start(milliseconds(5), [&] { ran.push_back("replaced"); });
    replaced->start(milliseconds(40), [&, started] {
      ran.push_back("restarted");
      waited = Clock::now() - started;
      app->exit(0);
    });
    stopped->start(milliseconds(5), [&] { ran.push_back("stopped"); });
    stopped->stop();
    destroyed->start(milliseconds(5), [&] { ran.push_back("destroyed"); });
    destroyed.reset();
  };
  EXPECT_EQ(app->run(std::move(callbacks)), 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"restarted"}));
  EXPECT_GE(waited, milliseconds(40));
  EXPECT_EQ(app->delayed(), 0u);

  stopped->start(milliseconds(1), [&] { ran.push_back("after the loop"); });
  EXPECT_EQ(app->delayed(), 0u);  // refused: the loop has stopped
}

}  // namespace
}  // namespace morvella::window
