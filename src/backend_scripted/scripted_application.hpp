#pragma once
// A scripted in-process implementation of the native interface for unit tests of ordering and
// geometry. Nothing is shown; every call is recorded, and tests inject what the user or the
// system would do (close requests, moves, resizes, quit, reopen, ...) as events that the loop
// runs in order, like the real loop would.
//
//   auto app = backend_scripted::create_scripted_application();
//   app->inject([&] { app->window("main")->request_close(); });  // queued for the loop
//   app->run(callbacks);   // runs launched, then every queued event, until exit()
//
// Monitors and scale factors are settable; sizes follow the physical-pixel rules of
// native/geometry.hpp (logical × scale factor, rounded half away from zero).
//
// `set_knows_desktop_positions(false)` plays a compositor that keeps positions to itself: a
// window is placed and moved without a word (no `moved`), asking for a position changes
// nothing, and every position or monitor the windows and the application answer is the made-up
// `kMadeUpPosition` / first monitor, so a test sees at once whether such a value was used.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "native/application.hpp"
#include "support/mutex.hpp"

namespace morvella::backend_scripted {

class ScriptedApplication;

inline constexpr native::PhysicalPosition kMadeUpPosition{26, 23};

class ScriptedWebView : public native::WebView {
 public:
  ScriptedWebView(ScriptedApplication& app, native::WebViewOptions options);
  ~ScriptedWebView() override;
  void set_callbacks(native::WebViewCallbacks callbacks) override { callbacks_ = callbacks; }
  std::string url() const override { return url_; }
  void load_url(const std::string& url) override;
  void reload() override;
  void show_error_page(const std::string& html, const std::string& failed_url) override;
  void evaluate_script(const std::string& script) override;
  void print() override;
  void set_zoom(double factor) override { zoom_ = factor; }
  native::PhysicalSize size() const override { return size_; }
  native::PhysicalPosition position() const override { return {}; }

  const native::WebViewOptions& options() const { return options_; }
  const native::WebViewCallbacks& callbacks() const { return callbacks_; }
  const std::vector<std::string>& evaluated() const { return evaluated_; }
  double zoom() const { return zoom_; }
  // Offers a navigation the way the engine would; returns whether it was allowed.
  bool navigate(const std::string& url);
  void set_size(native::PhysicalSize size) { size_ = size; }
  // A main-frame load failing the way the engine reports it, and the system's network monitor.
  void fail_load(const native::LoadFailure& failure);
  void network_available();
  // The engine's content process ends; without a callback the page is reloaded, as the real
  // backend does.
  void end_content_process(native::ContentProcessEnd reason = native::ContentProcessEnd::Crashed);
  // The last page shown by `show_error_page`, empty when none.
  const std::string& error_page() const { return error_page_; }

 private:
  ScriptedApplication& app_;
  native::WebViewOptions options_;
  native::WebViewCallbacks callbacks_;
  std::string url_;
  std::vector<std::string> evaluated_;
  std::string error_page_;
  double zoom_ = 1.0;
  native::PhysicalSize size_;
};

class ScriptedWindow : public native::Window {
 public:
  ScriptedWindow(ScriptedApplication& app, native::WindowOptions options, native::Monitor monitor);
  ~ScriptedWindow() override;

  void set_callbacks(native::WindowCallbacks callbacks) override { callbacks_ = callbacks; }
  double scale_factor() const override { return monitor_.scale_factor; }
  native::PhysicalSize inner_size() const override { return inner_; }
  native::PhysicalSize outer_size() const override;
  native::PhysicalPosition inner_position() const override;
  native::PhysicalPosition outer_position() const override;
  std::optional<native::Monitor> current_monitor() const override;
  std::string title() const override { return title_; }
  bool is_maximized() const override { return maximized_; }
  bool is_minimized() const override { return minimized_; }
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_visible() const override { return visible_; }
  bool is_decorated() const override { return decorated_; }
  bool is_focused() const override { return focused_; }
  bool is_resizable() const override { return options_.resizable; }
  native::Theme theme() const override { return options_.theme.value_or(native::Theme::Light); }
  bool is_maximizable() const override { return options_.maximizable; }
  bool is_minimizable() const override { return options_.minimizable; }
  bool is_closable() const override { return options_.closable; }
  bool is_always_on_top() const override { return options_.always_on_top; }
  void set_title(const std::string& title) override;
  void set_inner_size(native::PhysicalSize size) override;
  void set_outer_position(native::PhysicalPosition position) override;
  void center() override;
  void set_maximized(bool maximized) override;
  void set_minimized(bool minimized) override;
  void set_fullscreen(bool fullscreen) override;
  void set_decorations(bool decorations) override;
  void set_visible(bool visible) override;
  void set_focus() override;
  void close() override;

  const native::WindowOptions& options() const { return options_; }
  const native::WindowCallbacks& callbacks() const { return callbacks_; }
  bool closed() const { return closed_; }
  // Title-bar and border sizes around the inner area, physical pixels (default 0).
  void set_frame(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
  // What the user or the system does; each runs now (call it from an injected event).
  void request_close();
  void user_resize(native::PhysicalSize size);  // limits apply, like a window manager's
  void user_move(native::PhysicalPosition position);
  // Where the window really is, whether or not the platform tells.
  native::PhysicalPosition placed_at() const { return outer_position_; }
  void move_to_monitor(const native::Monitor& monitor);  // scale factor may change
  void drag_drop(native::DragDropEvent event);
  void focus(bool focused);

 private:
  native::PhysicalSize clamp(native::PhysicalSize size) const;

  ScriptedApplication& app_;
  native::WindowOptions options_;
  native::WindowCallbacks callbacks_;
  native::Monitor monitor_;
  std::string title_;
  native::PhysicalSize inner_;
  native::PhysicalPosition outer_position_;
  uint32_t frame_left_ = 0, frame_top_ = 0, frame_right_ = 0, frame_bottom_ = 0;
  bool maximized_ = false, minimized_ = false, fullscreen_ = false, visible_ = true;
  bool decorated_ = true, focused_ = false, closed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Records each program's arguments and answers with the status the test set (success by
// default).
class ScriptedPrivilegedRunner : public native::PrivilegedRunner {
 public:
  Status run(const std::vector<std::string>& argv,
             const std::vector<std::span<const std::uint8_t>>& /*input*/) override {
    runs.push_back(argv);
    return answer;
  }
  std::vector<std::vector<std::string>> runs;
  Status answer;
};

class ScriptedApplication : public native::Application {
 public:
  ScriptedApplication();
  ~ScriptedApplication() override;

  // native::Application
  int run(native::ApplicationCallbacks callbacks) override;
  void exit(int code) override;
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override;
  // Timed on the steady clock by the loop itself: a due task runs ahead of posted work, earlier
  // due times first, equal ones in posting order.
  Result<native::DelayedTaskId> post_delayed(std::chrono::milliseconds delay,
                                             std::function<void()> task) override;
  void cancel_delayed(native::DelayedTaskId id) override;
  // One turn per event the loop runs.
  std::uint64_t loop_turn() const override { return loop_turn_; }
  Result<std::unique_ptr<native::Window>> create_window(
      const native::WindowOptions& options) override;
  Result<std::unique_ptr<native::WebView>> create_web_view(
      native::Window& window, const native::WebViewOptions& options) override;
  std::vector<native::Monitor> monitors() const override { return monitors_; }
  std::optional<native::Monitor> primary_monitor() const override;
  native::PhysicalPosition cursor_position() const override {
    return knows_positions_ ? cursor_ : kMadeUpPosition;
  }
  bool knows_desktop_positions() const override { return knows_positions_; }
  Status set_menu(const native::MenuBar& menu) override;
  Status set_window_menu(native::Window& window, std::optional<native::MenuBar> menu) override;
  Status popup_menu(native::Window& window, const native::MenuNode& menu,
                    std::optional<native::PhysicalPosition> position) override;
  void show_about(const native::AboutMetadata& about) override;
  void set_application_icon(const native::RgbaImage& icon) override { application_icon_ = icon; }
  const native::RgbaImage& application_icon() const { return application_icon_; }
  ScriptedPrivilegedRunner& privileged_runner() override { return privileged_runner_; }

  // --- test controls
  // Queues an event for the loop (same queue as `post`, so it runs in order with posted work).
  void inject(std::function<void()> event) { post(std::move(event)); }
  // The quit path: the will-terminate callback runs, then the process "ends" with status 0.
  void quit();
  void reopen(bool has_visible_windows);
  void open_urls(std::vector<std::string> urls);
  void activate_menu_item(const std::string& id);
  void set_monitors(std::vector<native::Monitor> monitors) { monitors_ = std::move(monitors); }
  void set_cursor(native::PhysicalPosition cursor) { cursor_ = cursor; }
  void set_knows_desktop_positions(bool knows) { knows_positions_ = knows; }
  // Makes the next create_window / set_menu fail with `message`.
  void fail_next_window(std::string message) { window_failure_ = std::move(message); }
  void fail_next_menu(std::string message) { menu_failure_ = std::move(message); }
  // How long the loop waits for posted work, or for a delayed task to fall due, before it
  // gives up (a test that never exits).
  void set_idle_timeout(std::chrono::milliseconds timeout) { idle_timeout_ = timeout; }

  // --- what happened
  const std::vector<std::string>& calls() const { return calls_; }  // main-thread record
  void record(std::string call) { calls_.push_back(std::move(call)); }
  size_t queued() const {
    MutexLock lock(mutex_);
    return queue_.size();
  }
  size_t delayed() const { return delayed_.size(); }  // main thread
  bool stalled() const { return stalled_; }           // run ended because nothing happened
  bool terminated() const { return terminated_; }     // ended through the quit path
  const std::optional<native::MenuBar>& menu() const { return menu_; }
  // A window's own menu bar (null: it shows the application menu).
  const native::MenuBar* window_menu(const native::Window* window) const;
  struct Popup {
    native::MenuNode menu;
    std::optional<native::PhysicalPosition> position;  // absent: at the pointer
  };
  const std::vector<Popup>& popups() const { return popups_; }
  std::vector<ScriptedWindow*> windows() const { return windows_; }
  ScriptedWindow* window(size_t index) const;
  ScriptedWebView* web_view(const std::string& label) const;
  const native::ApplicationCallbacks& callbacks() const { return callbacks_; }

 private:
  friend class ScriptedWindow;
  friend class ScriptedWebView;
  // The next event of the loop: a due delayed task, else the oldest posted one, waiting up to
  // the idle timeout; nullopt once exit was asked for or nothing came.
  std::optional<std::function<void()>> next_task();
  // Refuses later posts and drops whatever still waits; returns the exit code.
  int stop();
  void expect_main_thread(const char* what) const;
  void forget(ScriptedWindow* window);
  void forget(ScriptedWebView* web_view);

  native::ApplicationCallbacks callbacks_;
  ScriptedPrivilegedRunner privileged_runner_;
  std::thread::id main_thread_;
  std::uint64_t loop_turn_ = 1;
  // Guards what other threads reach: posting, and asking the loop to exit.
  mutable Mutex mutex_;
  CondVar wake_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
  bool stopped_ GUARDED_BY(mutex_) = false;
  bool exit_requested_ GUARDED_BY(mutex_) = false;
  int exit_code_ GUARDED_BY(mutex_) = 0;
  bool stalled_ = false;
  // Delayed tasks (main thread only), by due time and then by id, which is their posting order.
  using Clock = std::chrono::steady_clock;
  std::map<std::pair<Clock::time_point, native::DelayedTaskId>, std::function<void()>> delayed_;
  native::DelayedTaskId next_delayed_id_ = 1;
  bool terminated_ = false;
  std::chrono::milliseconds idle_timeout_{2000};

  std::vector<native::Monitor> monitors_;
  native::PhysicalPosition cursor_;
  bool knows_positions_ = true;
  std::optional<std::string> window_failure_;
  std::optional<std::string> menu_failure_;
  std::optional<native::MenuBar> menu_;
  std::map<const native::Window*, native::MenuBar> window_menus_;
  std::vector<Popup> popups_;
  native::RgbaImage application_icon_;
  std::vector<std::string> calls_;
  std::vector<ScriptedWindow*> windows_;
  std::vector<ScriptedWebView*> web_views_;
};

// The scripted backend's factory (the real program links a backend providing
// native::create_application instead).
std::unique_ptr<ScriptedApplication> create_scripted_application();

}  // namespace morvella::backend_scripted
