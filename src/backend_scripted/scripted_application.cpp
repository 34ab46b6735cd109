#include "backend_scripted/scripted_application.hpp"

#include <algorithm>
#include <stdexcept>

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

int ScriptedApplication::run(native::ApplicationCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
  main_thread_ = std::this_thread::get_id();
  {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  auto stop = [&] {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      dropped.swap(queue_);
    }
    // Tasks still queued are dropped (destroyed) outside the lock.
  };
  try {
    record("launched");
    if (callbacks_.launched) callbacks_.launched();
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (exit_requested_) break;
        if (queue_.empty()) {
          wake_.wait_for(lock, idle_timeout_, [&] { return !queue_.empty() || exit_requested_; });
          if (exit_requested_) break;
          if (queue_.empty()) {
            stalled_ = true;
            break;
          }
        }
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      ++loop_turn_;
      task();
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
  return exit_code_;
}

void ScriptedApplication::exit(int code) {
  std::lock_guard lock(mutex_);
  record("exit " + std::to_string(code));
  if (!exit_requested_) exit_code_ = code;
  exit_requested_ = true;
  wake_.notify_all();
}

bool ScriptedApplication::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  queue_.push_back(std::move(task));
  wake_.notify_all();
  return true;
}

bool ScriptedApplication::is_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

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
