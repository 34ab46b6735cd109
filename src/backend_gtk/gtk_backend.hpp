#pragma once
// The GTK3 + WebKitGTK 4.1 implementation of the native interface. Internal to this folder:
// nothing outside src/backend_gtk includes a GTK or WebKit header.
//
// How the macOS notions map here:
// - the application run loop is the default GLib main context; posted work runs from one idle
//   source that drains a FIFO, so tasks keep their posting order and the loop sleeps otherwise;
// - "points × backing scale factor" is GTK logical pixels × gtk_widget_get_scale_factor;
// - GTK has no global menu bar: every window carries its own GtkMenuBar above the web view;
// - the Quit path (Quit item, its Control+Q accelerator, SIGTERM/SIGHUP/SIGINT) runs
//   `will_terminate` once and ends the process with status 0.
// - reopen: a later start of the program by the same user, handed over through the application
//   id on the session bus (single_instance.hpp); the first window then comes to the front, also
//   from the minimised state.
// - theme: GTK3 picks one light or dark variant for the whole application, so every window
//   reports the desktop's colour scheme and its switches (gtk_window_queries.cpp).
// Never reported here: `urls_opened` (no URL hand-over from the desktop).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend_gtk/pkexec_runner.hpp"
#include "backend_gtk/single_instance.hpp"
#include "native/application.hpp"
#include "support/mutex.hpp"

namespace morvella::backend_gtk {

class GtkWindowImpl;
class GtkWebViewImpl;

class Backend final : public native::Application {
 public:
  Backend();
  ~Backend() override;

  int run(native::ApplicationCallbacks callbacks) override;
  void exit(int code) override;
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override;
  // gtk_delayed.cpp
  Result<native::DelayedTaskId> post_delayed(std::chrono::milliseconds delay,
                                             std::function<void()> task) override;
  void cancel_delayed(native::DelayedTaskId id) override;
  std::uint64_t loop_turn() const override { return loop_turn_; }
  // gtk_single_instance.cpp
  native::InstanceClaim claim_application_id(const std::string& application_id) override;

  Result<std::unique_ptr<native::Window>> create_window(
      const native::WindowOptions& options) override;
  Result<std::unique_ptr<native::WebView>> create_web_view(
      native::Window& window, const native::WebViewOptions& options) override;

  std::vector<native::Monitor> monitors() const override;
  std::optional<native::Monitor> primary_monitor() const override;
  native::PhysicalPosition cursor_position() const override;
  bool knows_desktop_positions() const override;

  Status set_menu(const native::MenuBar& menu) override;
  // gtk_popup_menu.cpp
  Status set_window_menu(native::Window& window, std::optional<native::MenuBar> menu) override;
  Status popup_menu(native::Window& window, const native::MenuNode& menu,
                    std::optional<native::PhysicalPosition> position) override;
  void context_menu_closed(GtkWidget* menu);
  void show_about(const native::AboutMetadata& about) override;
  void set_application_icon(const native::RgbaImage& icon) override;
  native::PrivilegedRunner& privileged_runner() override { return privileged_runner_; }

  // --- used by windows, web views and menus of this backend ---

  // Runs a callback of the layer above. An exception escaping it stops the loop; `run`
  // rethrows it. Returns false when the callback threw.
  bool call(const std::function<void()>& callback);
  // The Quit path: `will_terminate` once, then the process ends with status 0.
  void terminate();
  void menu_activated(const std::string& id);
  // A library is about to abort the process on an error of its own: `aborting` runs first, once,
  // when this is the main thread (gtk_backend.cpp).
  void before_abort();
  // A later start of the program asked for the window (gtk_single_instance.cpp).
  void reopen_requested(const std::string& startup_id);

  void add_window(GtkWindowImpl* window);
  void remove_window(GtkWindowImpl* window);
  const std::vector<GtkWindowImpl*>& windows() const { return windows_; }
  const native::MenuBar& menu() const { return menu_; }

  void add_web_view(WebKitWebView* widget, GtkWebViewImpl* view);
  void remove_web_view(WebKitWebView* widget);
  GtkWebViewImpl* find_web_view(WebKitWebView* widget) const;
  // The web context for a web view's data store, proxy and automation choices; custom schemes
  // are registered on it once per context.
  WebKitWebContext* context_for(const native::WebViewOptions& options);
  void register_schemes(WebKitWebContext* context, const native::WebViewOptions& options);

  // Desktop coordinates have their origin at the primary monitor's top-left; GDK's root
  // coordinates may not. These convert between the two (logical pixels).
  GdkPoint desktop_origin() const;
  std::optional<native::Monitor> describe_monitor(GdkMonitor* monitor) const;

 private:
  // Ends the process with a message naming `what` when called off the main thread.
  void expect_main_thread(const char* what) const;
  // Removes every delayed task still waiting (when `run` returns).
  void drop_delayed();
  static gboolean drain_posted(gpointer self);
  static gboolean on_unix_signal(gpointer self);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

  std::thread::id main_thread_;
  GMainLoop* loop_ = nullptr;
  native::ApplicationCallbacks callbacks_;
  int exit_code_ = 0;
  bool terminating_ = false;
  bool aborting_ = false;
  std::exception_ptr failure_;

  // Posts come from any thread; everything else here belongs to the main thread.
  Mutex posted_mutex_;
  std::deque<std::function<void()>> posted_ GUARDED_BY(posted_mutex_);
  bool drain_scheduled_ GUARDED_BY(posted_mutex_) = false;
  bool stopped_ GUARDED_BY(posted_mutex_) = false;

  // Delayed tasks waiting in the loop's timer: our id → GLib source id (gtk_delayed.cpp).
  std::map<native::DelayedTaskId, guint> delayed_;
  native::DelayedTaskId next_delayed_id_ = 1;

  std::vector<guint> signal_sources_;
  // Counted by a source whose `prepare` runs once at the start of every turn of the loop.
  GSource* turn_counter_ = nullptr;
  std::uint64_t loop_turn_ = 1;
  std::vector<GtkWindowImpl*> windows_;
  std::map<WebKitWebView*, GtkWebViewImpl*> web_views_;
  std::map<std::string, WebKitWebContext*> contexts_;  // owned references
  std::map<WebKitWebContext*, std::set<std::string>> registered_schemes_;
  native::MenuBar menu_;
  // The context menu on screen, if any (gtk_popup_menu.cpp): a new one closes it first.
  GtkWidget* context_menu_ = nullptr;
  PkexecRunner privileged_runner_;
  SingleInstance single_instance_;
  native::RgbaImage application_icon_;
};

}  // namespace morvella::backend_gtk
