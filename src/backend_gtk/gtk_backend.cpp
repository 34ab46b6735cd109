#include "backend_gtk/gtk_backend.hpp"

#include <gdk/gdkwayland.h>
#include <glib-unix.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>

#include "backend_gtk/cookie_file.hpp"
#include "backend_gtk/display_choice.hpp"
#include "backend_gtk/gobject_ptr.hpp"
#include "backend_gtk/gtk_web_view.hpp"
#include "backend_gtk/gtk_window.hpp"
#include "backend_gtk/pixbuf.hpp"
#include "backend_gtk/scheme_request.hpp"
#include "os/open.hpp"

namespace morvella::backend_gtk {
namespace {

// The size GTK gives About logos that come from the icon theme.
constexpr int kAboutLogoSize = 128;

// Schemes WebKit handles itself; a page-facing handler may not take them over.
bool is_builtin_scheme(const std::string& scheme) {
  static const char* const kBuiltin[] = {"http", "https", "file", "about",      "data",
                                         "blob", "ws",    "wss",  "javascript", "ftp"};
  return std::any_of(std::begin(kBuiltin), std::end(kBuiltin),
                     [&](const char* s) { return g_ascii_strcasecmp(s, scheme.c_str()) == 0; });
}

constexpr const char* kCookieFileName = "cookies.sqlite";

// The engine keeps cookies in memory unless it is given a file. With its SQLite storage every
// cookie that has an expiry is written as it changes, so one set just before the Quit key is on
// disk when the process ends; session cookies are never written. Cookies carry logins, so the
// directory and the file are the user's alone (SQLite gives its journal the file's mode).
// A damaged database is set aside first (cookie_file.hpp), and the user is told in one line.
void keep_cookies_in(WebKitWebContext* context, const std::string& directory) {
  if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) return;  // they stay in memory
  GCharPtr file(g_build_filename(directory.c_str(), kCookieFileName, nullptr));
  if (auto said = set_aside_if_damaged(file.get())) std::cerr << *said << std::endl;
  if (!os::open_for_appending(file.get(), 0600)) return;  // created, never written here
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(
          webkit_web_context_get_website_data_manager(context)),
      file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

// A source that is never dispatched: its `prepare` runs once at the start of every turn of the
// loop and counts it.
struct TurnCounter {
  GSource source;
  std::uint64_t* turn;
};

gboolean count_turn(GSource* source, gint* timeout) {
  *timeout = -1;
  ++*reinterpret_cast<TurnCounter*>(source)->turn;
  return FALSE;  // never dispatched
}

// Never written; GLib takes the table by non-const pointer.
GSourceFuncs turn_counter_funcs = {count_turn, nullptr, nullptr, nullptr, nullptr, nullptr};

// The web engine ends the process with g_error when a content process dies while it starts
// (before it could tell its process id), and it logs that through GLib's structured log, which
// reaches only the process's one log writer. Nothing can stop the abort that follows, so the
// writer prints the message as GLib always does and then lets the running backend run the exit
// steps. GLib takes a writer once per process and for good: the hook is made once and never
// freed, and each backend registers itself in it while it exists.
struct FatalLogHook {
  std::atomic<Backend*> backend{nullptr};
};

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count,
                           gpointer hook) {
  GLogWriterOutput written = g_log_writer_default(level, fields, count, nullptr);
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) != 0) {
    if (Backend* backend = static_cast<FatalLogHook*>(hook)->backend.load()) {
      backend->before_abort();
    }
  }
  return written;
}

FatalLogHook& fatal_log_hook() {
  static FatalLogHook* const hook = [] {
    auto* made = new FatalLogHook;
    g_log_set_writer_func(write_log, made, nullptr);
    return made;
  }();
  return *hook;
}

}  // namespace

Backend::Backend() : main_thread_(std::this_thread::get_id()) {
  loop_ = g_main_loop_new(nullptr, FALSE);
  turn_counter_ = g_source_new(&turn_counter_funcs, sizeof(TurnCounter));
  reinterpret_cast<TurnCounter*>(turn_counter_)->turn = &loop_turn_;
  g_source_attach(turn_counter_, nullptr);
  fatal_log_hook().backend = this;
}

Backend::~Backend() {
  fatal_log_hook().backend = nullptr;
  g_source_destroy(turn_counter_);
  g_source_unref(turn_counter_);
  for (guint source : signal_sources_) g_source_remove(source);
  for (auto& [key, context] : contexts_) g_object_unref(context);
  g_main_loop_unref(loop_);
}

int Backend::run(native::ApplicationCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
  {
    MutexLock lock(posted_mutex_);
    stopped_ = false;  // the loop may run again after an earlier run() returned
  }
  exit_code_ = 0;
  terminating_ = false;
  // The Quit path from outside: logout/shutdown (SIGTERM, SIGHUP) and a terminal (SIGINT).
  // GLib delivers them on the loop, so `will_terminate` runs on the main thread.
  if (signal_sources_.empty()) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
      signal_sources_.push_back(g_unix_signal_add(signal_number, on_unix_signal, this));
    }
  }
  // `launched` is the loop's first notification, ahead of anything posted before run().
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        auto* backend = static_cast<Backend*>(self);
        if (backend->callbacks_.launched) backend->call(backend->callbacks_.launched);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_main_loop_run(loop_);

  std::deque<std::function<void()>> dropped;
  {
    MutexLock lock(posted_mutex_);
    stopped_ = true;
    dropped.swap(posted_);
  }
  dropped.clear();  // tasks that never ran are destroyed here, on the main thread
  drop_delayed();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return exit_code_;
}

void Backend::exit(int code) {
  exit_code_ = code;
  {
    MutexLock lock(posted_mutex_);
    stopped_ = true;
  }
  g_main_loop_quit(loop_);  // returns from run() once the current dispatch is done
}

bool Backend::post(std::function<void()> task) {
  MutexLock lock(posted_mutex_);
  if (stopped_) return false;
  posted_.push_back(std::move(task));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    // g_idle_add_full is thread-safe and wakes the loop; one source drains the whole queue,
    // which keeps tasks in posting order.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_posted, this, nullptr);
  }
  return true;
}

gboolean Backend::drain_posted(gpointer data) {
  auto* self = static_cast<Backend*>(data);
  std::deque<std::function<void()>> batch;
  {
    MutexLock lock(self->posted_mutex_);
    batch.swap(self->posted_);
    self->drain_scheduled_ = false;
  }
  while (!batch.empty()) {
    std::function<void()> task = std::move(batch.front());
    batch.pop_front();
    if (!g_main_loop_is_running(self->loop_) && self->failure_) break;
    if (task && !self->call(task)) break;  // a failure stops the loop; the rest is dropped
  }
  return G_SOURCE_REMOVE;
}

bool Backend::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void Backend::expect_main_thread(const char* what) const {
  if (!is_main_thread()) g_error("%s used off the main thread", what);
}

bool Backend::call(const std::function<void()>& callback) {
  if (failure_) return false;  // the loop is already stopping because of an earlier failure
  try {
    callback();
    return true;
  } catch (...) {
    failure_ = std::current_exception();
    {
      MutexLock lock(posted_mutex_);
      stopped_ = true;
    }
    g_main_loop_quit(loop_);
    return false;
  }
}

void Backend::terminate() {
  if (terminating_) return;
  terminating_ = true;
  if (callbacks_.will_terminate && !call(callbacks_.will_terminate)) return;  // run() rethrows
  // The exit steps are done; end the process as the platform's terminate does, with status 0
  // and without running the toolkit's teardown.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(0);
}

void Backend::before_abort() {
  // The exit steps need the main thread; elsewhere nothing can be saved safely.
  if (aborting_ || terminating_ || !is_main_thread() || !callbacks_.aborting) return;
  aborting_ = true;
  call(callbacks_.aborting);
  std::cerr.flush();
  std::fflush(nullptr);
}

gboolean Backend::on_unix_signal(gpointer self) {
  static_cast<Backend*>(self)->terminate();
  return G_SOURCE_CONTINUE;
}

void Backend::menu_activated(const std::string& id) {
  if (callbacks_.menu_activated) call([&] { callbacks_.menu_activated(id); });
}

Result<std::unique_ptr<native::Window>> Backend::create_window(
    const native::WindowOptions& options) {
  if (!gdk_display_get_default()) return fail("no display to open a window on");
  return std::unique_ptr<native::Window>(new GtkWindowImpl(*this, options));
}

Result<std::unique_ptr<native::WebView>> Backend::create_web_view(
    native::Window& window, const native::WebViewOptions& options) {
  auto* gtk_window = dynamic_cast<GtkWindowImpl*>(&window);
  if (!gtk_window || !gtk_window->alive()) return fail("the window is not open");
  if (gtk_window->web_view()) return fail("the window already holds a web view");
  for (const auto& [scheme, handler] : options.scheme_handlers) {
    if (scheme.empty() || is_builtin_scheme(scheme)) {
      return fail("the scheme `" + scheme + "` cannot have a custom handler");
    }
  }
  WebKitWebContext* context = context_for(options);
  register_schemes(context, options);
  return std::unique_ptr<native::WebView>(new GtkWebViewImpl(*this, *gtk_window, options, context));
}

WebKitWebContext* Backend::context_for(const native::WebViewOptions& options) {
  // One context per data store: the default persistent one, an ephemeral one for incognito
  // views, or one rooted at a data directory. Proxy and automation apply to the context (its
  // data manager), which here stands for the macOS per-view configuration.
  using Kind = native::DataStore::Kind;
  const native::DataStore& store = options.data_store;
  std::string key = store.kind == Kind::Ephemeral   ? std::string("ephemeral")
                    : store.kind == Kind::Directory ? "dir:" + store.directory
                                                    : std::string("default");
  WebKitWebContext* context = nullptr;
  if (auto found = contexts_.find(key); found != contexts_.end()) {
    context = found->second;
  } else {
    switch (store.kind) {
      case Kind::Ephemeral:
        context = webkit_web_context_new_ephemeral();
        break;
      case Kind::Directory: {
        const char* dir = store.directory.c_str();
        GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
            "base-data-directory", dir, "base-cache-directory", dir, nullptr));
        context = webkit_web_context_new_with_website_data_manager(manager.get());
        keep_cookies_in(context, store.directory);
        break;
      }
      case Kind::Default: {
        // The engine's own default folders follow the program's name and the environment
        // rather than the program's folders: every folder is given here instead. Without a
        // data directory nothing may go on disk at all.
        if (store.directory.empty()) {
          context = webkit_web_context_new_ephemeral();
          break;
        }
        const std::string& cache =
            store.cache_directory.empty() ? store.directory : store.cache_directory;
        GObjectPtr<WebKitWebsiteDataManager> manager(
            webkit_website_data_manager_new("base-data-directory", store.directory.c_str(),
                                            "base-cache-directory", cache.c_str(), nullptr));
        context = webkit_web_context_new_with_website_data_manager(manager.get());
        keep_cookies_in(context, store.directory);
        break;
      }
    }
    contexts_.emplace(key, context);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
  }
  if (options.proxy_url) {
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(options.proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
        proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  // HOST_WEBVIEW_AUTOMATION=true: the context may be driven by a WebDriver session.
  if (options.automation) webkit_web_context_set_automation_allowed(context, TRUE);
  return context;
}

void Backend::register_schemes(WebKitWebContext* context, const native::WebViewOptions& options) {
  // WebKit allows one registration per scheme and context; requests are then routed to the
  // handler of the web view that made them.
  std::set<std::string>& registered = registered_schemes_[context];
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto& [scheme, handler] : options.scheme_handlers) {
    if (!registered.insert(scheme).second) continue;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, this,
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

void Backend::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Backend*>(data);
  GtkWebViewImpl* view = self->find_web_view(webkit_uri_scheme_request_get_web_view(request));
  if (!view) {
    fail_scheme_request(request, "no web view for this request");
    return;
  }
  view->handle_scheme_request(request);
}

void Backend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // No download handler: every download (a download link, a response WebKit turns into one)
  // is cancelled and nothing is saved.
  webkit_download_cancel(download);
}

void Backend::add_window(GtkWindowImpl* window) {
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) {
    windows_.push_back(window);
  }
}

void Backend::remove_window(GtkWindowImpl* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void Backend::add_web_view(WebKitWebView* widget, GtkWebViewImpl* view) {
  web_views_[widget] = view;
}

void Backend::remove_web_view(WebKitWebView* widget) { web_views_.erase(widget); }

GtkWebViewImpl* Backend::find_web_view(WebKitWebView* widget) const {
  auto found = web_views_.find(widget);
  return found == web_views_.end() ? nullptr : found->second;
}

Status Backend::set_menu(const native::MenuBar& menu) {
  menu_ = menu;
  for (GtkWindowImpl* window : windows_) window->rebuild_menu_bar();
  return {};
}

void Backend::show_about(const native::AboutMetadata& about) {
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about_dialog = GTK_ABOUT_DIALOG(dialog);
  if (about.name) gtk_about_dialog_set_program_name(about_dialog, about.name->c_str());
  if (about.version) {
    std::string version = *about.version;
    if (about.short_version) version += " (" + *about.short_version + ")";
    gtk_about_dialog_set_version(about_dialog, version.c_str());
  }
  if (about.copyright) gtk_about_dialog_set_copyright(about_dialog, about.copyright->c_str());
  if (about.credits) gtk_about_dialog_set_comments(about_dialog, about.credits->c_str());
  if (!about.authors.empty()) {
    std::vector<const char*> authors;
    for (const std::string& author : about.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(about_dialog, authors.data());
  }
  // Without a logo GTK shows its "image missing" glyph; the platform's panel shows the
  // application's icon instead, enlarged to the usual About logo size.
  if (auto logo = make_logo(application_icon_, kAboutLogoSize)) {
    gtk_about_dialog_set_logo(about_dialog, logo.get());
  }
  for (GtkWindowImpl* window : windows_) {
    if (gtk_window_is_active(window->gtk_window())) {
      gtk_window_set_transient_for(GTK_WINDOW(dialog), window->gtk_window());
    }
  }
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void Backend::set_application_icon(const native::RgbaImage& icon) {
  application_icon_ = icon;
  // Windows and dialogs without an icon of their own (the About panel) show the application's.
  if (auto pixbuf = make_pixbuf(icon)) gtk_window_set_default_icon(pixbuf.get());
}

GdkPoint Backend::desktop_origin() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!primary && display) primary = gdk_display_get_monitor(display, 0);
  if (!primary) return {0, 0};
  GdkRectangle geometry;
  gdk_monitor_get_geometry(primary, &geometry);
  return {geometry.x, geometry.y};
}

std::optional<native::Monitor> Backend::describe_monitor(GdkMonitor* monitor) const {
  if (!monitor) return std::nullopt;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  GdkPoint origin = desktop_origin();
  double scale = gdk_monitor_get_scale_factor(monitor);
  auto physical = [&](int value) {
    return static_cast<int32_t>(native::to_physical(value, scale));
  };
  auto length = [&](int value) { return static_cast<uint32_t>(native::to_physical(value, scale)); };
  native::Monitor out;
  const char* model = gdk_monitor_get_model(monitor);
  out.name = model ? model : "";
  out.position = {physical(geometry.x - origin.x), physical(geometry.y - origin.y)};
  out.size = {length(geometry.width), length(geometry.height)};
  out.work_position = {physical(work.x - origin.x), physical(work.y - origin.y)};
  out.work_size = {length(work.width), length(work.height)};
  out.scale_factor = scale;
  return out;
}

std::vector<native::Monitor> Backend::monitors() const {
  std::vector<native::Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    if (auto monitor = describe_monitor(gdk_display_get_monitor(display, i))) {
      out.push_back(*monitor);
    }
  }
  return out;
}

std::optional<native::Monitor> Backend::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (!primary) primary = gdk_display_get_monitor(display, 0);  // X11 may name no primary
  return describe_monitor(primary);
}

native::PhysicalPosition Backend::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  double scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  GdkPoint origin = desktop_origin();
  return {static_cast<int32_t>(native::to_physical(x - origin.x, scale)),
          static_cast<int32_t>(native::to_physical(y - origin.y, scale))};
}

bool Backend::knows_desktop_positions() const {
  // A Wayland compositor places top-level windows itself and never tells a client where they
  // are or where the pointer is outside them; GTK's answers there are its own guesses.
  GdkDisplay* display = gdk_display_get_default();
  return display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display);
}

}  // namespace morvella::backend_gtk

namespace morvella::native {

std::unique_ptr<Application> create_application() {
  // GTK must be initialised on the thread that runs the loop, which becomes the main thread.
  backend_gtk::choose_display_backends();
  backend_gtk::drop_missing_seat_warnings();
  gtk_init_check(nullptr, nullptr);
  return std::make_unique<backend_gtk::Backend>();
}

}  // namespace morvella::native
