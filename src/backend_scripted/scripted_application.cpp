/*
 * Plays an event loop in-process so tests can check ordering without a display. Work reaches the
 * loop through a mutex-guarded queue that other threads may post to, or through a map of timed
 * tasks that belongs to the loop's thread. The loop takes one task at a time until exit is
 * requested or the idle timeout passes, then refuses and drops the rest. Windows and web views are
 * owned by whoever created them, while the application keeps raw pointers that their destructors
 * remove, so it must outlive them.
 */
#include "backend_scripted/scripted_application.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace morvella::backend_scripted {

ScriptedApplication::ScriptedApplication() : main_thread_(std::this_thread::get_id()) {
  native::Monitor primary;
  primary.name = "scripted-1";
  primary.size = {1920, 1080};
  primary.work_size = {1920, 1080};
  monitors_.push_back(primary);
}

ScriptedApplication::~ScriptedApplication() = default;

std::unique_ptr<ScriptedApplication> create_scripted_application() {
  return std::make_unique<ScriptedApplication>();
}

// Tasks posted beforehand stay queued and run after `launched`. Nothing resets the stopped and
// exit flags, so one object serves one run. A stalled run also returns the exit code, 0 if none
// was set, so a test has to look at `stalled()` to tell the difference.
int ScriptedApplication::run(native::ApplicationCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
  main_thread_ = std::this_thread::get_id();
  try {
    record("launched");
    if (callbacks_.launched) callbacks_.launched();
    while (auto task = next_task()) {
      // Counted before the call so that a task sees its own turn: `launched` runs in turn 1, the
      // first task in turn 2.
      ++loop_turn_;
      (*task)();
    }
  } catch (...) {
    // Also needed when a callback throws, so that other threads' later posts are refused instead
    // of piling up in a dead queue.
    stop();
    throw;
  }
  return stop();
}

std::optional<std::function<void()>> ScriptedApplication::next_task() {
  // Set anew on each call, so the timeout limits one wait between tasks and not the whole run.
  const auto give_up = Clock::now() + idle_timeout_;
  MutexLock lock(mutex_);
  while (!exit_requested_) {
    const auto now = Clock::now();
    if (!delayed_.empty() && delayed_.begin()->first.first <= now) {
      auto task = std::move(delayed_.begin()->second);
      delayed_.erase(delayed_.begin());
      return task;
    }
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      return task;
    }
    if (now >= give_up) {
      stalled_ = true;
      return std::nullopt;
    }
    // Wakes for whichever comes first. With a 2000 ms timeout, a task due in 500 ms ends the wait
    // at 500, but one due in 3000 ms is not reached: the loop stalls at 2000 and drops it.
    auto until = delayed_.empty() ? give_up : std::min(give_up, delayed_.begin()->first.first);
    wake_.wait_until(lock, until);
  }
  return std::nullopt;
}

int ScriptedApplication::stop() {
  // Closures may own objects whose destructors call back into `post`, which takes the same mutex,
  // so they are moved out under the lock and die after it is released.
  std::deque<std::function<void()>> dropped;
  int code = 0;
  {
    MutexLock lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
    code = exit_code_;
  }
  delayed_.clear();
  return code;  // the tasks that never ran are destroyed here, outside the lock
}

void ScriptedApplication::exit(int code) {
  MutexLock lock(mutex_);
  record("exit " + std::to_string(code));
  // The first code wins: `exit(3)` followed by `quit()` still ends with 3, though both calls are
  // recorded.
  if (!exit_requested_) exit_code_ = code;
  exit_requested_ = true;
  wake_.notify_all();
}

// True means queued, not that the task will run: one accepted after `exit` but before the loop
// stops is dropped.
bool ScriptedApplication::post(std::function<void()> task) {
  MutexLock lock(mutex_);
  if (stopped_) return false;
  queue_.push_back(std::move(task));
  wake_.notify_all();
  return true;
}

Result<native::DelayedTaskId> ScriptedApplication::post_delayed(std::chrono::milliseconds delay,
                                                                std::function<void()> task) {
  expect_main_thread("a delayed task");
  {
    MutexLock lock(mutex_);
    if (stopped_) return fail("the loop has stopped");
  }
  native::DelayedTaskId id = next_delayed_id_++;
  // No wake-up is needed, because the caller is on the loop's own thread and so the loop can't be
  // waiting.
  delayed_.emplace(std::make_pair(Clock::now() + delay, id), std::move(task));
  return id;
}

void ScriptedApplication::cancel_delayed(native::DelayedTaskId id) {
  expect_main_thread("cancelling a delayed task");
  // The map is ordered by due time, so finding an id takes a full scan. An id that has already run
  // or was never issued matches nothing.
  std::erase_if(delayed_, [id](const auto& entry) { return entry.first.second == id; });
}

void ScriptedApplication::expect_main_thread(const char* what) const {
  if (is_main_thread()) return;
  std::fprintf(stderr, "%s used off the main thread\n", what);
  std::abort();
}

bool ScriptedApplication::is_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

// The callback runs to its end before exit is requested, so it can still post, but those tasks
// won't run once the loop sees the request.
void ScriptedApplication::quit() {
  record("will-terminate");
  if (callbacks_.will_terminate) callbacks_.will_terminate();
  terminated_ = true;
  exit(0);
}

void ScriptedApplication::reopen(bool has_visible_windows) {
  if (callbacks_.reopen) callbacks_.reopen(has_visible_windows);
}

void ScriptedApplication::open_urls(std::vector<std::string> urls) {
  if (callbacks_.urls_opened) callbacks_.urls_opened(urls);
}

void ScriptedApplication::activate_menu_item(const std::string& id) {
  if (callbacks_.menu_activated) callbacks_.menu_activated(id);
}

Result<std::unique_ptr<native::Window>> ScriptedApplication::create_window(
    const native::WindowOptions& options) {
  if (window_failure_) {
    auto message = std::move(*window_failure_);
    // Moving the string out leaves the optional engaged, so without the reset every later call
    // would fail too. The failed call is not recorded.
    window_failure_.reset();
    return fail(message);
  }
  record("create_window " + options.title);
  auto monitor = primary_monitor().value_or(native::Monitor{});
  auto window = std::make_unique<ScriptedWindow>(*this, options, monitor);
  windows_.push_back(window.get());
  return std::unique_ptr<native::Window>(std::move(window));
}

Result<std::unique_ptr<native::WebView>> ScriptedApplication::create_web_view(
    native::Window& window, const native::WebViewOptions& options) {
  record("create_web_view " + options.label + " " + options.url);
  auto web_view = std::make_unique<ScriptedWebView>(*this, options);
  // Copied once at creation; later window resizes don't reach the web view.
  web_view->set_size(window.inner_size());
  web_views_.push_back(web_view.get());
  return std::unique_ptr<native::WebView>(std::move(web_view));
}

std::optional<native::Monitor> ScriptedApplication::primary_monitor() const {
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

Status ScriptedApplication::set_menu(const native::MenuBar& menu) {
  if (menu_failure_) {
    auto message = std::move(*menu_failure_);
    menu_failure_.reset();
    return fail(message);
  }
  record("set_menu");
  menu_ = menu;
  return {};
}

void ScriptedApplication::show_about(const native::AboutMetadata& about) {
  record("show_about " + about.name.value_or("") + " " + about.version.value_or(""));
}

// Indexes follow creation order among living windows, so destroying the first of three turns index
// 1 into the former third.
ScriptedWindow* ScriptedApplication::window(size_t index) const {
  return index < windows_.size() ? windows_[index] : nullptr;
}

ScriptedWebView* ScriptedApplication::web_view(const std::string& label) const {
  for (auto* web_view : web_views_) {
    if (web_view->options().label == label) return web_view;
  }
  return nullptr;
}

void ScriptedApplication::forget(ScriptedWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void ScriptedApplication::forget(ScriptedWebView* web_view) {
  web_views_.erase(std::remove(web_views_.begin(), web_views_.end(), web_view), web_views_.end());
}

}  // namespace morvella::backend_scripted
