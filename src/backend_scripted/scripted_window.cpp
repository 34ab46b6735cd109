/*
 * Simulates windows and web views as plain state plus callbacks. Setters called by the program
 * change that state without a callback and mostly leave a record in the application, while the
 * methods that play the user or the system change it and then call back at once. Closing is the
 * exception: its `destroyed` callback goes through the application's queue. Sizes and positions
 * are held in physical pixels, converted from logical options with the current monitor's scale
 * factor.
 */
#include <algorithm>

#include "backend_scripted/scripted_application.hpp"

namespace morvella::backend_scripted {
namespace {

uint32_t physical_length(double logical, double scale) {
  // Negative results become 0 before the unsigned cast, which would otherwise wrap -20 to a huge
  // length.
  return static_cast<uint32_t>(std::max<int64_t>(0, native::to_physical(logical, scale)));
}

}  // namespace

ScriptedWindow::ScriptedWindow(ScriptedApplication& app, native::WindowOptions options,
                               native::Monitor monitor)
    : app_(app), options_(std::move(options)), monitor_(std::move(monitor)) {
  title_ = options_.title;
  double scale = monitor_.scale_factor;
  inner_ = clamp({physical_length(options_.inner_size.width, scale),
                  physical_length(options_.inner_size.height, scale)});
  visible_ = options_.visible;
  decorated_ = options_.decorations;
  maximized_ = options_.maximized;
  fullscreen_ = options_.fullscreen;
  focused_ = options_.focus && options_.visible;
  if (options_.position) {
    outer_position_ = {static_cast<int32_t>(native::to_physical(options_.position->x, scale)),
                       static_cast<int32_t>(native::to_physical(options_.position->y, scale))};
  } else {
    outer_position_ = monitor_.work_position;
  }
  // Has to come last: it needs the final size, and it overrides any position given in the options.
  if (options_.center) center();
}

ScriptedWindow::~ScriptedWindow() {
  *alive_ = false;
  app_.forget(this);
}

// Limits are logical and converted at the current scale, so a minimum of 400 means 800 pixels at
// scale 2. The maximum is applied last and wins a conflict: with minimum 400 and maximum 300 at
// scale 1, 350 becomes 400, then 300. A maximum of 0 leaves that axis unlimited.
native::PhysicalSize ScriptedWindow::clamp(native::PhysicalSize size) const {
  double scale = monitor_.scale_factor;
  if (options_.min_inner_size) {
    size.width = std::max(size.width, physical_length(options_.min_inner_size->width, scale));
    size.height = std::max(size.height, physical_length(options_.min_inner_size->height, scale));
  }
  if (options_.max_inner_size) {
    if (options_.max_inner_size->width > 0) {
      size.width = std::min(size.width, physical_length(options_.max_inner_size->width, scale));
    }
    if (options_.max_inner_size->height > 0) {
      size.height = std::min(size.height, physical_length(options_.max_inner_size->height, scale));
    }
  }
  return size;
}

native::PhysicalSize ScriptedWindow::outer_size() const {
  return {inner_.width + frame_left_ + frame_right_, inner_.height + frame_top_ + frame_bottom_};
}

native::PhysicalPosition ScriptedWindow::outer_position() const {
  return app_.knows_desktop_positions() ? outer_position_ : kMadeUpPosition;
}

native::PhysicalPosition ScriptedWindow::inner_position() const {
  // Goes through `outer_position()` so that hidden positions stay hidden: a frame of 4 left and 30
  // top then gives (30, 53).
  const native::PhysicalPosition outer = outer_position();
  return {outer.x + static_cast<int32_t>(frame_left_), outer.y + static_cast<int32_t>(frame_top_)};
}

std::optional<native::Monitor> ScriptedWindow::current_monitor() const {
  if (app_.knows_desktop_positions()) return monitor_;
  return app_.primary_monitor();
}

void ScriptedWindow::set_frame(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  frame_left_ = left;
  frame_top_ = top;
  frame_right_ = right;
  frame_bottom_ = bottom;
}

void ScriptedWindow::set_title(const std::string& title) {
  app_.record("set_title " + title);
  title_ = title;
}

void ScriptedWindow::set_inner_size(native::PhysicalSize size) {
  // Records the size asked for, which may differ from the clamped one kept below.
  app_.record("set_inner_size " + std::to_string(size.width) + "x" + std::to_string(size.height));
  inner_ = clamp(size);
}

void ScriptedWindow::set_outer_position(native::PhysicalPosition position) {
  app_.record("set_outer_position " + std::to_string(position.x) + "," +
              std::to_string(position.y));
  if (app_.knows_desktop_positions()) outer_position_ = position;
}

void ScriptedWindow::center() {
  auto outer = outer_size();
  const auto& work = monitor_.work_size;
  // The casts to signed let an oversized window hang over both edges evenly: on a 1920-wide work
  // area at 0, a width of 800 gives x = 560 and 2000 gives -40.
  outer_position_ = {
      monitor_.work_position.x +
          (static_cast<int32_t>(work.width) - static_cast<int32_t>(outer.width)) / 2,
      monitor_.work_position.y +
          (static_cast<int32_t>(work.height) - static_cast<int32_t>(outer.height)) / 2};
}

// Flips the flag alone; the inner size and position stay as they were.
void ScriptedWindow::set_maximized(bool maximized) {
  app_.record(std::string("set_maximized ") + (maximized ? "true" : "false"));
  maximized_ = maximized;
}
void ScriptedWindow::set_minimized(bool minimized) {
  app_.record(std::string("set_minimized ") + (minimized ? "true" : "false"));
  minimized_ = minimized;
}
void ScriptedWindow::set_fullscreen(bool fullscreen) {
  app_.record(std::string("set_fullscreen ") + (fullscreen ? "true" : "false"));
  fullscreen_ = fullscreen;
}
void ScriptedWindow::set_decorations(bool decorations) { decorated_ = decorations; }
void ScriptedWindow::set_visible(bool visible) { visible_ = visible; }
void ScriptedWindow::set_focus() { focused_ = true; }

void ScriptedWindow::close() {
  // Keeps `destroyed` from being posted twice.
  if (closed_) return;
  app_.record("close " + title_);
  closed_ = true;
  visible_ = false;
  // Like the real loop: destroyed arrives later, from the loop.
  std::weak_ptr<bool> alive = alive_;
  // The owner may delete the window before the loop gets here. `alive_` dies with the window, so
  // the lock then fails and `this` is not touched. If the loop has already stopped, the post is
  // refused and `destroyed` never comes.
  app_.post([this, alive] {
    if (alive.lock() && callbacks_.destroyed) callbacks_.destroyed();
  });
}

// Closes nothing itself; the callback decides whether to call `close()`.
void ScriptedWindow::request_close() {
  if (callbacks_.close_requested) callbacks_.close_requested();
}

void ScriptedWindow::user_resize(native::PhysicalSize size) {
  inner_ = clamp(size);
  // Reports the clamped size, even when it equals the old one.
  if (callbacks_.resized) callbacks_.resized(inner_);
}

void ScriptedWindow::user_move(native::PhysicalPosition position) {
  // Stored even when positions are hidden, so `placed_at()` can show the true place while no
  // `moved` is sent.
  outer_position_ = position;
  if (app_.knows_desktop_positions() && callbacks_.moved) callbacks_.moved(position);
}

void ScriptedWindow::move_to_monitor(const native::Monitor& monitor) {
  // Read before `monitor_` is replaced, since the ratio needs both scales: 800x600 going from
  // scale 1 to 2 becomes 1600x1200. Monitor, position and size are all updated before the first
  // callback, and `scale_factor_changed` precedes `moved`.
  double old_scale = monitor_.scale_factor;
  monitor_ = monitor;
  outer_position_ = monitor.work_position;
  if (old_scale != monitor.scale_factor) {
    double ratio = monitor.scale_factor / old_scale;
    inner_ = {static_cast<uint32_t>(native::to_physical(inner_.width, ratio)),
              static_cast<uint32_t>(native::to_physical(inner_.height, ratio))};
    if (callbacks_.scale_factor_changed) {
      callbacks_.scale_factor_changed(monitor.scale_factor, inner_);
    }
  }
  if (app_.knows_desktop_positions() && callbacks_.moved) callbacks_.moved(outer_position_);
}

void ScriptedWindow::drag_drop(native::DragDropEvent event) {
  if (callbacks_.drag_drop) callbacks_.drag_drop(event);
}

void ScriptedWindow::focus(bool focused) {
  focused_ = focused;
  if (callbacks_.focus_changed) callbacks_.focus_changed(focused);
}

ScriptedWebView::ScriptedWebView(ScriptedApplication& app, native::WebViewOptions options)
    : app_(app), options_(std::move(options)), url_(options_.url) {}

ScriptedWebView::~ScriptedWebView() { app_.forget(this); }

// Skips the `navigation` and `page_load` callbacks; a test uses `navigate` to trigger those.
void ScriptedWebView::load_url(const std::string& url) {
  app_.record("load_url " + url);
  url_ = url;
}
void ScriptedWebView::reload() { app_.record("reload " + url_); }
void ScriptedWebView::show_error_page(const std::string& html, const std::string& failed_url) {
  app_.record("show_error_page " + failed_url);
  error_page_ = html;
  // Keeps the failed address as the current one, so a later `reload()` names it.
  url_ = failed_url;
}
void ScriptedWebView::fail_load(const native::LoadFailure& failure) {
  if (callbacks_.load_failed) callbacks_.load_failed(failure);
}
void ScriptedWebView::network_available() {
  if (callbacks_.network_available) callbacks_.network_available();
}
void ScriptedWebView::end_content_process(native::ContentProcessEnd reason) {
  if (callbacks_.content_process_ended) {
    callbacks_.content_process_ended(reason);
  } else {
    reload();
  }
}
void ScriptedWebView::evaluate_script(const std::string& script) { evaluated_.push_back(script); }
void ScriptedWebView::print() { app_.record("print"); }

bool ScriptedWebView::navigate(const std::string& url) {
  // Without a callback everything is allowed. A refusal leaves the current address alone and
  // reports no page load.
  bool allowed = !callbacks_.navigation || callbacks_.navigation(url);
  if (allowed) {
    // Set before `page_load`, so a callback that reads `url()` already gets the new address.
    url_ = url;
    if (callbacks_.page_load) {
      callbacks_.page_load(native::PageLoadPhase::Started, url);
      callbacks_.page_load(native::PageLoadPhase::Finished, url);
    }
  }
  return allowed;
}

}  // namespace morvella::backend_scripted
