#pragma once
// The shell: the event loop on top of the native application, the window and label registries,
// delivery of loop notifications in their fixed order, window creation, the application menu,
// posting work to the main thread, and the exit steps.
//
//   window::Shell shell(*app, store);
//   shell.install_menu(window::build_default_menu(...));
//   int code = shell.run([&](window::Shell& s) { return s.create_window(plan).status(); },
//                        [](window::Shell&, const window::LoopNotification&) {});
//
// Delivery order of every notification: the shell's own handling, the components in store
// order, the run-event callback, then (for window events) the window's listeners. A close
// request goes to the listeners first, then to the components and the callback, and its close
// decision is read once after all of them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "command/component.hpp"
#include "native/application.hpp"
#include "support/result.hpp"
#include "support/task_runtime.hpp"
#include "window/events.hpp"
#include "window/label_registry.hpp"
#include "window/main_thread.hpp"
#include "window/menu.hpp"

namespace morvella::window {

class Shell;
using RunEventCallback = std::function<void(Shell&, const LoopNotification&)>;
using WindowListener = std::function<void(const WindowEvent&)>;
using SetupAction = std::function<Status(Shell&)>;

// Everything needed to create one window and the web view that fills it (same label).
struct WindowPlan {
  std::string label;
  std::string url;  // an absolute URL (external page) or a path on the application's scheme
  native::WindowOptions window;
  // Web-view options from the definition; the shell fills label, url, scripts, scheme handlers
  // and automation.
  native::WebViewOptions web_view;
  std::vector<native::UserScript> own_scripts;  // the definition's own scripts
  bool zoom_hotkeys = false;
};

// A source of page scripts for a new web view. The shell installs the scripts of every provider
// at document start, in list order. Its own sources have no fixed place: the program puts
// `component_page_scripts` and `definition_page_scripts` where they belong among the others
// (by default the list holds just these two).
using PageScriptProvider = std::function<std::vector<native::UserScript>(const WindowPlan& plan)>;
// The components' page scripts in store order, each wrapped as "(function () { … })();".
PageScriptProvider component_page_scripts(const command::ComponentStore& store);
// The window definition's own scripts.
PageScriptProvider definition_page_scripts();

// Makes the handler of one URL scheme for the web view of that label.
using SchemeHandlerFactory = std::function<native::SchemeHandler(const std::string& webview_label)>;
using ScriptMessageHandler =
    std::function<void(const std::string& webview_label, const native::ScriptMessage& message)>;

// Resolves a definition URL: an absolute URL is used in its normalised form, anything else is a
// path on host://localhost/. "data:" URLs are refused.
Result<std::string> resolve_window_url(std::string_view url);

// A weak handle on the shell for answers that may arrive late, from any thread. A task posted
// through it runs on the main thread with the shell, or not at all once the shell has stopped
// taking work (the exit steps, or its destruction).
class ShellLease {
 public:
  ShellLease() = default;
  // Status "runtime error: failed to send message to the webview" when the task was refused.
  Status post(std::function<void(Shell&)> task) const;
  // Always queued, also from the main thread (see MainThread::post_later).
  Status post_later(std::function<void(Shell&)> task) const;
  // The loop's turn on the main thread; 0 off it, once the shell has stopped, or when the
  // backend does not count turns.
  std::uint64_t loop_turn() const;
  // Whether a web view of that label exists now (any thread, also after the shell is gone).
  bool has_web_view(std::string_view label) const {
    return labels_ && labels_->has_web_view(label);
  }

 private:
  friend class Shell;
  ShellLease(std::weak_ptr<MainThread> main, Shell* shell,
             std::shared_ptr<const LabelRegistry> labels)
      : main_(std::move(main)), shell_(shell), labels_(std::move(labels)) {}
  std::weak_ptr<MainThread> main_;
  Shell* shell_ = nullptr;  // used only by tasks that run while `main_` is open
  std::shared_ptr<const LabelRegistry> labels_;
};

class Shell {
 public:
  Shell(native::Application& application, command::ComponentStore& components);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  native::Application& application() { return app_; }
  command::ComponentStore& components() { return components_; }

  // --- set before `run`
  void set_page_scripts(std::vector<PageScriptProvider> providers);
  // Scheme name → handler factory. The application's schemes ("host", "ipc") answer "asset not
  // found" until a handler is set for them.
  void set_scheme_handlers(std::map<std::string, SchemeHandlerFactory> handlers);
  void set_script_message_handler(ScriptMessageHandler handler);
  // Clean-up after every exit hook (the handle tables are emptied here).
  void set_cleanup_before_exit(std::function<void()> cleanup);
  // Called after a window and its web view exist and the window-ready hooks ran.
  void set_window_created_hook(std::function<void(const std::string& label)> hook);
  // Where the program's few diagnostic lines go (standard error in the program); none when unset.
  void set_diagnostics(std::function<void(const std::string& line)> say);

  // Installs `menu` as the application menu and remembers it; failures are "menu error: …".
  // Main thread, like the menu it reads back.
  Status install_menu(Menu menu);
  std::optional<Menu> menu() const;

  // Runs the loop on the calling (main) thread. On the first ready notification `setup` runs;
  // its failure throws "Failed to setup app: " + text, which stops the loop and escapes here.
  // Returns the exit code once the exit steps have run.
  int run(SetupAction setup, RunEventCallback callback);

  // --- posting to the main thread (any thread); see MainThread
  MainThread& main_thread() { return *main_thread_; }
  bool is_main_thread() const { return main_thread_->is_main_thread(); }
  // Runs in place on the main thread, otherwise queues in posting order.
  Status post(std::function<void()> task) { return main_thread_->post(std::move(task)); }
  // Blocks until the main thread has run `task`.
  Status run_on_main(std::function<void()> task) { return main_thread_->run(std::move(task)); }
  template <class T>
  Result<T> call_on_main(std::function<T()> function) {
    return main_thread_->call<T>(std::move(function));
  }
  // The handle late answers keep instead of a reference.
  ShellLease lease() { return ShellLease(main_thread_, this, labels_); }

  // --- long work: the application's task runtime, when one is set (none in unit tests of
  // the window layer). Set before `run`; the runtime outlives the shell's use of it.
  void set_tasks(TaskRuntime* tasks) { tasks_ = tasks; }
  TaskRuntime* tasks() const { return tasks_; }

  // --- windows
  // Creates the window and its web view (main thread). Returns the label. A visible window is
  // shown only once the components have placed it (window ready), so that it appears where it
  // belongs and nothing presents it again after the user could first act on it.
  Result<std::string> create_window(WindowPlan plan);
  native::Window* window(std::string_view label);     // main thread; null when absent
  native::WebView* web_view(std::string_view label);  // main thread; null when absent
  // Any thread, in creation order.
  std::vector<std::string> window_labels() const { return labels_->window_labels(); }
  bool has_window(std::string_view label) const { return labels_->has_window(label); }
  bool has_web_view(std::string_view label) const { return labels_->has_web_view(label); }

  // Window-event listeners (main thread); called on the main thread.
  uint64_t listen(const std::string& label, WindowListener listener);
  void unlisten(const std::string& label, uint64_t id);

  bool exited() const { return exited_; }

 private:
  struct WindowRecord {
    std::string label;
    // Declared before the web view so that the web view goes first when a record is destroyed.
    std::unique_ptr<native::Window> window;
    std::unique_ptr<native::WebView> web_view;
    bool closing = false;  // told to close; destroyed follows
  };

  void on_launched();
  void deliver_window_event(uint64_t id, WindowEvent event);
  void on_close_requested(uint64_t id);
  void after_last_window();
  void run_exit_steps();
  void notify(const LoopNotification& notification);
  void call_listeners(const std::string& label, const WindowEvent& event);
  void bury_dead_windows();
  void stop_pending_calls();
  std::vector<native::UserScript> scripts_for(const WindowPlan& plan) const;
  native::WebViewCallbacks web_view_callbacks(const std::string& label);
  native::WindowCallbacks window_callbacks(uint64_t id);
  std::map<std::string, native::SchemeHandler> scheme_handlers(const std::string& label) const;

  native::Application& app_;
  command::ComponentStore& components_;
  std::shared_ptr<MainThread> main_thread_;
  TaskRuntime* tasks_ = nullptr;
  std::vector<PageScriptProvider> page_scripts_;
  std::map<std::string, SchemeHandlerFactory> scheme_handlers_;
  ScriptMessageHandler script_message_;
  std::function<void()> cleanup_;
  std::function<void(const std::string&)> window_created_;
  std::function<void(const std::string&)> diagnostics_;
  SetupAction setup_;
  RunEventCallback callback_;
  bool ready_delivered_ = false;
  bool exited_ = false;

  // The application menu (main thread only).
  std::optional<Menu> menu_;
  std::set<std::string> standard_menu_ids_;

  // The window registry (main thread only), keyed by runtime id.
  std::map<uint64_t, std::unique_ptr<WindowRecord>> windows_;
  uint64_t next_window_id_ = 1;
  std::vector<std::unique_ptr<WindowRecord>> dead_windows_;

  // Any thread; shared with the leases, which may outlive the shell.
  std::shared_ptr<LabelRegistry> labels_ = std::make_shared<LabelRegistry>();

  // Listener lists (main thread only).
  std::map<std::string, std::map<uint64_t, WindowListener>> listeners_;
  uint64_t next_listener_id_ = 1;
};

}  // namespace morvella::window
