#include "bridge/catalogue/window_component.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "bridge/catalogue/geometry_json.hpp"
#include "support/checked_number.hpp"
#include "window/shell.hpp"

namespace morvella::bridge::catalogue {
namespace {

using WindowQuery = std::function<json::Value(native::Window&)>;
// A query that also asks the platform what it can tell.
using PlacedWindowQuery = std::function<json::Value(native::Window&, window::Shell&)>;

json::Value boolean(bool value) { return json::Value::boolean(value); }

// A query about where the window is on the desktop. A platform that keeps positions to itself
// would answer a made-up one: the answer is then `null`, unknown.
PlacedWindowQuery desktop_position(WindowQuery query) {
  return [query](native::Window& window, window::Shell& shell) {
    if (!shell.application().knows_desktop_positions()) return json::Value();
    return query(window);
  };
}

// A coordinate from the page: any JSON number, kept within the desktop's 32-bit range (a point
// that far out is on no monitor either way). JSON has no NaN; should one come, it is refused.
Result<int32_t> desktop_coordinate(const command::CommandCall& call, const char* key,
                                   double value) {
  auto coordinate = checked::to_int32_clamped(value, checked::Rounding::down);
  if (!coordinate) return fail(command::invalid_argument_text(call.command, key, "not a number"));
  return *coordinate;
}

class WindowComponent : public command::Component {
 public:
  explicit WindowComponent(std::vector<std::string> scripts)
      : Component("window"), scripts_(std::move(scripts)) {
    window_query("title", [](native::Window& w) { return json::Value::string(w.title()); });
    window_query("theme", [](native::Window& w) {
      return json::Value::string(w.theme() == native::Theme::Dark ? "dark" : "light");
    });
    window_query("scale_factor",
                 [](native::Window& w) { return json::Value::floating(w.scale_factor()); });
    window_query("inner_position", desktop_position([](native::Window& w) {
                   return position_json(w.inner_position());
                 }));
    window_query("outer_position", desktop_position([](native::Window& w) {
                   return position_json(w.outer_position());
                 }));
    window_query("inner_size", [](native::Window& w) { return size_json(w.inner_size()); });
    window_query("outer_size", [](native::Window& w) { return size_json(w.outer_size()); });
    window_query("is_fullscreen", [](native::Window& w) { return boolean(w.is_fullscreen()); });
    window_query("is_minimized", [](native::Window& w) { return boolean(w.is_minimized()); });
    window_query("is_maximized", [](native::Window& w) { return boolean(w.is_maximized()); });
    window_query("is_focused", [](native::Window& w) { return boolean(w.is_focused()); });
    window_query("is_decorated", [](native::Window& w) { return boolean(w.is_decorated()); });
    window_query("is_resizable", [](native::Window& w) { return boolean(w.is_resizable()); });
    window_query("is_maximizable", [](native::Window& w) { return boolean(w.is_maximizable()); });
    window_query("is_minimizable", [](native::Window& w) { return boolean(w.is_minimizable()); });
    window_query("is_closable", [](native::Window& w) { return boolean(w.is_closable()); });
    window_query("is_visible", [](native::Window& w) { return boolean(w.is_visible()); });
    window_query("is_enabled", [](native::Window& w) { return boolean(w.is_enabled()); });
    window_query("is_always_on_top",
                 [](native::Window& w) { return boolean(w.is_always_on_top()); });
    window_query("current_monitor", desktop_position([](native::Window& w) {
                   return monitor_json(w.current_monitor());
                 }));
    // The double click of a drag region: a window the user may not maximize stays as it is.
    window_query("internal_toggle_maximize", [](native::Window& w) {
      if (w.is_maximizable() && w.is_resizable()) w.set_maximized(!w.is_maximized());
      return json::Value();
    });

    screen_query("primary_monitor",
                 [](native::Application& app) { return monitor_json(app.primary_monitor()); });
    screen_query("available_monitors",
                 [](native::Application& app) { return monitors_json(app.monitors()); });
    screen_query("cursor_position", [](native::Application& app) {
      if (!app.knows_desktop_positions()) return json::Value();
      return position_json(app.cursor_position());
    });
    declare("monitor_from_point", command::Runs::on_main_thread,
            [this](const command::CommandCall& call) {
              return monitor_from_point(shell()->application(), call);
            });
    // The label registry is readable from any thread.
    declare("get_all_windows", command::Runs::at_once,
            [this](const command::CommandCall&) -> Result<json::Value> {
              std::vector<json::Value> labels;
              if (window::Shell* shell = this->shell()) {
                for (const std::string& label : shell->window_labels()) {
                  labels.push_back(json::Value::string(label));
                }
              }
              return json::Value::array(std::move(labels));
            });
    declare_not_implemented("activity_name");
    declare_not_implemented("scene_identifier");
  }

  std::vector<std::string> page_scripts() const override { return scripts_; }

 private:
  using ScreenQuery = std::function<json::Value(native::Application&)>;

  static Result<json::Value> monitor_from_point(native::Application& app,
                                                const command::CommandCall& call) {
    auto x = MORVELLA_TRY(call.argument<double>("x"));
    auto y = MORVELLA_TRY(call.argument<double>("y"));
    native::PhysicalPosition point{MORVELLA_TRY(desktop_coordinate(call, "x", x)),
                                   MORVELLA_TRY(desktop_coordinate(call, "y", y))};
    // Without desktop positions no point the page holds is a place on the desktop.
    if (!app.knows_desktop_positions()) return json::Value();
    return monitor_json(monitor_at(app.monitors(), point));
  }

  void window_query(std::string name, WindowQuery query) {
    window_query(std::move(name),
                 [query = std::move(query)](native::Window& window, window::Shell&) {
                   return query(window);
                 });
  }

  // A question about the calling window, asked on the main thread.
  void window_query(std::string name, PlacedWindowQuery query) {
    declare(
        std::move(name), command::Runs::on_main_thread,
        [this, query = std::move(query)](const command::CommandCall& call) -> Result<json::Value> {
          native::Window* window = shell()->window(call.window_label);
          if (window == nullptr) return fail("window not found");
          return query(*window, *shell());
        });
  }

  // A question about the screens, asked on the main thread.
  void screen_query(std::string name, ScreenQuery query) {
    declare(std::move(name), command::Runs::on_main_thread,
            [this, query = std::move(query)](const command::CommandCall&) -> Result<json::Value> {
              return query(shell()->application());
            });
  }

  std::vector<std::string> scripts_;
};

}  // namespace

command::ComponentPtr make_window_component(std::vector<std::string> scripts) {
  return std::make_shared<WindowComponent>(std::move(scripts));
}

}  // namespace morvella::bridge::catalogue
