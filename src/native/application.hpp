#pragma once
// The native application: the event loop on the main thread, posting work to it, windows, web
// views, displays and the application menu. Nothing above this interface knows which backend
// runs; a backend provides `create_application()`.
//
//   auto app = native::create_application();
//   app->run({.launched = [&] { /* create windows */ }, .will_terminate = [&] { ... }});

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native/geometry.hpp"
#include "native/menu.hpp"
#include "native/privileged_runner.hpp"
#include "native/web_view.hpp"
#include "native/window.hpp"
#include "support/result.hpp"

namespace morvella::native {

struct ApplicationCallbacks {
  // The application has finished launching; the loop's first notification.
  std::function<void()> launched;
  // Quit path: the Quit item, its key equivalent, SIGTERM, SIGHUP or SIGINT. Runs the exit steps
  // synchronously; when it returns the backend ends the process with status 0.
  std::function<void()> will_terminate;
  // The toolkit or the web engine met an error that it ends the process for (it aborts as soon
  // as this returns, whatever happens here). Main thread, at most once; the exit steps run here,
  // so that what they keep (the window state) is on disk before the process is gone.
  std::function<void()> aborting;
  // The user asked to reopen the running application (on this desktop: started it again, see
  // `claim_application_id`); tells whether windows were visible. Once it returns, the backend
  // brings the application's first window to the front, as the platform does with a reopen.
  std::function<void(bool has_visible_windows)> reopen;
  std::function<void(const std::vector<std::string>& urls)> urls_opened;
  // A custom menu item (StandardAction::None) was chosen.
  std::function<void(const std::string& id)> menu_activated;
};

// How claiming the application id at start-up ended.
enum class InstanceClaim {
  // Nowhere to claim it (no session bus, or it did not answer in time), or another user holds
  // it: this process runs as it would without the claim.
  Unclaimed,
  // This process is the user's running copy: later starts reach it as `reopen`.
  Claimed,
  // The user's running copy was asked to bring its window to the front: this process ends
  // before it opens a window or any of the user's files.
  HandedOver,
  // The user's running copy holds the id but did not take the request in time (it hangs, or is
  // stopped): this process runs as it would without the claim, so the user still gets a window.
  Unanswered,
};

// Names a task waiting in the loop's timer (see `post_delayed`); never reused by an application.
using DelayedTaskId = std::uint64_t;

class Application {
 public:
  virtual ~Application() = default;

  // Runs the loop on the calling thread until `exit` is called; returns the exit code. The loop
  // sleeps between events. An exception escaping a callback stops the loop and is rethrown here.
  virtual int run(ApplicationCallbacks callbacks) = 0;
  // Stops the loop after the current batch of events; `run` returns `code`.
  virtual void exit(int code) = 0;

  // Thread-safe: queues `task` to run on the main thread in posting order. Returns false when
  // the loop has stopped (the task is dropped).
  virtual bool post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;
  // Main thread only: runs `task` on the main thread once `delay` has passed, timed by the loop
  // itself (nothing waits on a thread of its own). The id cancels it until it has run. Fails
  // once the loop has stopped, and on a backend that cannot time tasks.
  virtual Result<DelayedTaskId> post_delayed(std::chrono::milliseconds delay,
                                             std::function<void()> task) {
    (void)delay, (void)task;
    return fail("delayed tasks are not supported");
  }
  // Main thread only: the task of `id` will not run. Nothing happens when it already ran or was
  // cancelled. Tasks still waiting when `run` returns are dropped.
  virtual void cancel_delayed(DelayedTaskId id) { (void)id; }

  // Main thread, before `run`: makes this process the one running copy of `application_id` for
  // the user, or hands the start over to the copy that already runs. Waits a bounded time; a
  // backend without such a session answers Unclaimed.
  virtual InstanceClaim claim_application_id(const std::string& application_id) {
    (void)application_id;
    return InstanceClaim::Unclaimed;
  }
  // Main thread only: a number that changes with every turn of the event loop, so work can tell
  // whether it runs in the same turn as earlier work. 0 when the backend does not count turns.
  virtual std::uint64_t loop_turn() const { return 0; }

  virtual Result<std::unique_ptr<Window>> create_window(const WindowOptions& options) = 0;
  virtual Result<std::unique_ptr<WebView>> create_web_view(Window& window,
                                                           const WebViewOptions& options) = 0;

  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual PhysicalPosition cursor_position() const = 0;

  // Whether the platform shares the desktop's coordinates with the application: it places a
  // window where the application asks, tells where its windows are and where the pointer is,
  // so a window's monitor and the monitor at a point can be worked out. A compositor that keeps
  // them to itself (a Wayland session) places windows on its own and tells none of it; then
  // window positions are neither set nor reported (no `moved`), and every position this
  // interface would answer (window positions, the pointer, a window's monitor) is made up.
  // Sizes, maximized, full screen and visibility stay true either way.
  virtual bool knows_desktop_positions() const { return true; }

  virtual Status set_menu(const MenuBar& menu) = 0;
  // Gives `window` a menu bar of its own in place of the application menu; nullopt returns it to
  // the application menu.
  virtual Status set_window_menu(Window& window, std::optional<MenuBar> menu) {
    (void)window, (void)menu;
    return fail("window menus are not supported");
  }
  // Shows the children of `menu` as a context menu of `window`, with its top-left corner at
  // `position` (physical pixels from the top-left of the window's content area) or at the
  // pointer. Returns once the menu is shown; a chosen custom item is reported through
  // `menu_activated` like an item of the menu bar.
  virtual Status popup_menu(Window& window, const MenuNode& menu,
                            std::optional<PhysicalPosition> position) {
    (void)window, (void)menu, (void)position;
    return fail("context menus are not supported");
  }
  // Shows the platform's standard About panel with the metadata's fields; what they leave out
  // (the icon among them) comes from the application itself, as a bundle supplies it on macOS.
  virtual void show_about(const AboutMetadata& about) = 0;
  // The application's own icon, for the places that show the application as a whole (the About
  // panel). Set once at start-up; a backend with no such place ignores it.
  virtual void set_application_icon(const RgbaImage& icon) { (void)icon; }

  // Runs commands with more privileges after asking the user; the updater's way to replace an
  // application the running user may not move.
  virtual PrivilegedRunner& privileged_runner() = 0;
};

// Provided by the backend linked into the program.
std::unique_ptr<Application> create_application();

}  // namespace morvella::native
