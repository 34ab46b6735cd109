/*
 * Drives the native loop and turns its callbacks into notifications for the components, the
 * run-event callback and the window listeners. Window events come in through deliver_window_event
 * and on_close_requested, which find the window by runtime id and pass the event on through notify
 * and call_listeners. A destroyed window moves from windows_ to dead_windows_ and is freed at the
 * start of a later callback. Whichever way the loop ends normally, run_exit_steps does its work
 * once, guarded by exited_, and closes the main-thread queue last.
 */
#include "window/shell.hpp"

#include <algorithm>
#include <stdexcept>

namespace morvella::window {

// The lock fails for a default lease or once the MainThread is gone. The task captures the shell
// pointer by value, not the lease, so the lease itself may be destroyed before the task runs.
Status ShellLease::post(std::function<void(Shell&)> task) const {
  auto main = main_.lock();
  if (!main) return runtime_error(kSendFailed);
  return main->post([shell = shell_, task = std::move(task)] { task(*shell); });
}

Status ShellLease::post_later(std::function<void(Shell&)> task) const {
  auto main = main_.lock();
  if (!main) return runtime_error(kSendFailed);
  return main->post_later([shell = shell_, task = std::move(task)] { task(*shell); });
}

std::uint64_t ShellLease::loop_turn() const {
  auto main = main_.lock();
  return main && !main->closed() ? main->loop_turn() : 0;
}

// The MainThread is shared so that leases can hold it weakly and notice when the shell has gone.
Shell::Shell(native::Application& application, command::ComponentStore& components)
    : app_(application),
      components_(components),
      main_thread_(std::make_shared<MainThread>(application)),
      page_scripts_{component_page_scripts(components), definition_page_scripts()} {}

// The queue closes first, so that no posted task can reach the shell while its windows are being
// torn down.
Shell::~Shell() {
  stop_pending_calls();
  dead_windows_.clear();
  windows_.clear();
}

// Replaces the whole list, the two default providers included, so a caller that still wants those
// must pass them again.
void Shell::set_page_scripts(std::vector<PageScriptProvider> providers) {
  page_scripts_ = std::move(providers);
}
void Shell::set_scheme_handlers(std::map<std::string, SchemeHandlerFactory> handlers) {
  scheme_handlers_ = std::move(handlers);
}
void Shell::set_script_message_handler(ScriptMessageHandler handler) {
  script_message_ = std::move(handler);
}
void Shell::set_cleanup_before_exit(std::function<void()> cleanup) {
  cleanup_ = std::move(cleanup);
}
void Shell::set_window_created_hook(std::function<void(const std::string&)> hook) {
  window_created_ = std::move(hook);
}
void Shell::set_diagnostics(std::function<void(const std::string&)> say) {
  diagnostics_ = std::move(say);
}

// The ids and the menu are stored only after the backend has accepted it; on failure the previous
// menu and its ids stay in force. The ids are collected before the menu is moved from.
Status Shell::install_menu(Menu menu) {
  main_thread_->expect_main_thread("the application menu");
  auto installed = app_.set_menu(to_native(menu));
  if (!installed) return fail("menu error: " + installed.error().message);
  auto ids = standard_item_ids(menu);
  standard_menu_ids_ = std::set<std::string>(ids.begin(), ids.end());
  menu_ = std::move(menu);
  return {};
}

std::optional<Menu> Shell::menu() const {
  main_thread_->expect_main_thread("the application menu");
  return menu_;
}

// The callbacks capture this, so the shell must outlive the loop.
int Shell::run(SetupAction setup, RunEventCallback callback) {
  setup_ = std::move(setup);
  callback_ = std::move(callback);
  native::ApplicationCallbacks callbacks;
  callbacks.launched = [this] { on_launched(); };
  callbacks.will_terminate = [this] {
    // The quit path: no close request, destroyed or exit request; the window is still open.
    run_exit_steps();
  };
  // An abort that no one here can stop (the engine gives up on a content process that died
  // while it started): the window state is saved first.
  callbacks.aborting = [this] { run_exit_steps(); };
  callbacks.reopen = [this](bool has_visible_windows) {
    bury_dead_windows();
    notify(notification::Reopen{has_visible_windows});
  };
  callbacks.urls_opened = [this](const std::vector<std::string>& urls) {
    bury_dead_windows();
    notify(notification::UrlsOpened{urls});
  };
  callbacks.menu_activated = [this](const std::string& id) {
    bury_dead_windows();
    if (standard_menu_ids_.count(id)) return;  // the backend performs standard items
    notify(notification::MenuActivated{id});
  };

  int code = 0;
  try {
    code = app_.run(std::move(callbacks));
  } catch (...) {
    // A panic inside the loop: no exit steps; the caller ends the process with status 101.
    stop_pending_calls();
    throw;
  }
  // Does nothing if will_terminate or aborting has already run the steps.
  run_exit_steps();
  return code;
}

void Shell::on_launched() {
  if (!ready_delivered_) {
    // Set before setup runs, so setup is attempted once even if it fails or launched is reported
    // again. Ready is sent after setup, so its receivers find whatever setup created.
    ready_delivered_ = true;
    if (setup_) {
      auto status = setup_(*this);
      if (!status) throw std::runtime_error("Failed to setup app: " + status.error().message);
    }
  }
  notify(notification::Ready{});
}

void Shell::notify(const LoopNotification& notification) {
  // The shell's own handling: a destroyed window leaves the label registry first.
  if (const auto* window = std::get_if<notification::Window>(&notification)) {
    if (std::holds_alternative<window_event::Destroyed>(window->event)) {
      labels_->remove(window->label);
    }
  }
  for (const auto& component : components_.snapshot()) {
    component->on_notification(*this, notification);
  }
  if (callback_) callback_(*this, notification);
}

void Shell::call_listeners(const std::string& label, const WindowEvent& event) {
  // A copy: a listener may listen or unlisten while it is called.
  std::vector<WindowListener> listeners;
  auto found = listeners_.find(label);
  if (found == listeners_.end()) return;
  for (const auto& entry : found->second) listeners.push_back(entry.second);
  // Calls follow the order of registration, as the map is sorted by rising id. A listener removed
  // during this round is still called once from the copy.
  for (const auto& listener : listeners) listener(event);
}

void Shell::deliver_window_event(uint64_t id, WindowEvent event) {
  bury_dead_windows();
  auto found = windows_.find(id);
  if (found == windows_.end()) return;  // not (or no longer) in the registry: dropped
  // Copied, because the handlers called below may change the registry and the record.
  std::string label = found->second->label;
  bool destroyed = std::holds_alternative<window_event::Destroyed>(event);
  notify(notification::Window{label, event});
  call_listeners(label, event);
  if (const auto* drag = std::get_if<window_event::DragDrop>(&event)) {
    notify(notification::WebView{label, webview_event::DragDrop{drag->event}});
  }
  if (!destroyed) return;
  // Only after the listeners have heard of the destruction; a later window with the same label
  // starts with none.
  listeners_.erase(label);
  // The native objects go away outside their own callback.
  found = windows_.find(id);
  if (found != windows_.end()) {
    dead_windows_.push_back(std::move(found->second));
    windows_.erase(found);
  }
  // The record has already been moved out, so the last window no longer counts here.
  if (windows_.empty()) after_last_window();
}

// Asks before closing. Requests for an unknown window or one already told to close are dropped, so
// a second click on the close button does not ask again.
void Shell::on_close_requested(uint64_t id) {
  bury_dead_windows();
  auto found = windows_.find(id);
  if (found == windows_.end() || found->second->closing) return;
  std::string label = found->second->label;
  auto decision = std::make_shared<Decision>();
  WindowEvent event = window_event::CloseRequested{decision};
  call_listeners(label, event);
  notify(notification::Window{label, event});
  if (decision->take()) return;  // prevented: the window stays open
  // Looked up again, since a handler may have closed or removed the window in the meantime.
  found = windows_.find(id);
  if (found == windows_.end() || found->second->closing) return;
  found->second->closing = true;
  found->second->window->close();  // destroyed is reported afterwards by the backend
}

// The absent code marks an exit that nobody asked for with a number. Unless a receiver prevents
// it, the loop is told to end with code 0.
void Shell::after_last_window() {
  auto decision = std::make_shared<Decision>();
  notify(notification::ExitRequested{std::nullopt, decision});
  if (!decision->take()) app_.exit(0);
}

void Shell::run_exit_steps() {
  if (exited_) return;
  // Set before the hooks run, so an exit step that leads back here returns at once.
  exited_ = true;
  notify(notification::Exit{});
  if (cleanup_) cleanup_();
  callback_ = nullptr;
  // Last, so that the exit hooks and the clean-up still run with the queue open.
  stop_pending_calls();
}

void Shell::bury_dead_windows() { dead_windows_.clear(); }

void Shell::stop_pending_calls() { main_thread_->close(); }

// Ids come from one counter for all labels, so they are unique across windows.
uint64_t Shell::listen(const std::string& label, WindowListener listener) {
  main_thread_->expect_main_thread("window listeners");
  uint64_t id = next_listener_id_++;
  listeners_[label].emplace(id, std::move(listener));
  return id;
}

// An unknown label or id is ignored, which covers listeners already dropped with their window.
void Shell::unlisten(const std::string& label, uint64_t id) {
  main_thread_->expect_main_thread("window listeners");
  auto found = listeners_.find(label);
  if (found != listeners_.end()) found->second.erase(id);
}

}  // namespace morvella::window
