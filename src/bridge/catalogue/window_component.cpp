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
using ShellQuery = std::function<json::Value(window::Shell&)>;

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
    add_window_query("title", [](native::Window& w) { return json::Value::string(w.title()); });
    add_window_query("theme", [](native::Window& w) {
      return json::Value::string(w.theme() == native::Theme::Dark ? "dark" : "light");
    });
    add_window_query("scale_factor",
                     [](native::Window& w) { return json::Value::floating(w.scale_factor()); });
    add_window_query("inner_position", desktop_position([](native::Window& w) {
                       return position_json(w.inner_position());
                     }));
    add_window_query("outer_position", desktop_position([](native::Window& w) {
                       return position_json(w.outer_position());
                     }));
    add_window_query("inner_size", [](native::Window& w) { return size_json(w.inner_size()); });
    add_window_query("outer_size", [](native::Window& w) { return size_json(w.outer_size()); });
    add_window_query("is_fullscreen", [](native::Window& w) { return boolean(w.is_fullscreen()); });
    add_window_query("is_minimized", [](native::Window& w) { return boolean(w.is_minimized()); });
    add_window_query("is_maximized", [](native::Window& w) { return boolean(w.is_maximized()); });
    add_window_query("is_focused", [](native::Window& w) { return boolean(w.is_focused()); });
    add_window_query("is_decorated", [](native::Window& w) { return boolean(w.is_decorated()); });
    add_window_query("is_resizable", [](native::Window& w) { return boolean(w.is_resizable()); });
    add_window_query("is_maximizable",
                     [](native::Window& w) { return boolean(w.is_maximizable()); });
    add_window_query("is_minimizable",
                     [](native::Window& w) { return boolean(w.is_minimizable()); });
    add_window_query("is_closable", [](native::Window& w) { return boolean(w.is_closable()); });
    add_window_query("is_visible", [](native::Window& w) { return boolean(w.is_visible()); });
    add_window_query("is_enabled", [](native::Window& w) { return boolean(w.is_enabled()); });
    add_window_query("is_always_on_top",
                     [](native::Window& w) { return boolean(w.is_always_on_top()); });
    add_window_query("current_monitor", desktop_position([](native::Window& w) {
                       return monitor_json(w.current_monitor());
                     }));
    // The double click of a drag region: a window the user may not maximize stays as it is.
    add_window_query("internal_toggle_maximize", [](native::Window& w) {
      if (w.is_maximizable() && w.is_resizable()) w.set_maximized(!w.is_maximized());
      return json::Value();
    });

    add_shell_query("primary_monitor", [](window::Shell& shell) {
      return monitor_json(shell.application().primary_monitor());
    });
    add_shell_query("available_monitors", [](window::Shell& shell) {
      return monitors_json(shell.application().monitors());
    });
    add_shell_query("cursor_position", [](window::Shell& shell) {
      if (!shell.application().knows_desktop_positions()) return json::Value();
      return position_json(shell.application().cursor_position());
    });
    add_command("monitor_from_point", [this](command::CommandCall call) {
      auto point = [&call]() -> Result<native::PhysicalPosition> {
        auto x = MORVELLA_TRY(call.argument<double>("x"));
        auto y = MORVELLA_TRY(call.argument<double>("y"));
        return native::PhysicalPosition{MORVELLA_TRY(desktop_coordinate(call, "x", x)),
                                        MORVELLA_TRY(desktop_coordinate(call, "y", y))};
      }();
      if (!point) return call.respond(point.error());
      answer_on_main(call, [point = *point](window::Shell& shell) -> std::optional<json::Value> {
        // Without desktop positions no point the page holds is a place on the desktop.
        if (!shell.application().knows_desktop_positions()) return json::Value();
        return monitor_json(monitor_at(shell.application().monitors(), point));
      });
    });
    // The label registry is readable from any thread.
    add_command("get_all_windows", [this](command::CommandCall call) {
      std::vector<json::Value> labels;
      if (window::Shell* shell = this->shell()) {
        for (const std::string& label : shell->window_labels()) {
          labels.push_back(json::Value::string(label));
        }
      }
      call.respond(json::Value::array(std::move(labels)));
    });
  }

  std::vector<std::string> page_scripts() const override { return scripts_; }

 private:
  using MainQuery = std::function<std::optional<json::Value>(window::Shell&)>;

  // Runs `query` on the main thread and answers with its value; nullopt means the calling
  // window is gone.
  void answer_on_main(const command::CommandCall& call, MainQuery query) {
    window::Shell* shell = this->shell();
    if (shell == nullptr) return call.respond(fail("window not found"));
    auto answer = shell->call_on_main<std::optional<json::Value>>(
        [shell, query = std::move(query)] { return query(*shell); });
    if (!answer) return call.respond(answer.error());
    if (!*answer) return call.respond(fail("window not found"));
    call.respond(std::move(**answer));
  }

  void add_window_query(std::string name, WindowQuery query) {
    add_window_query(std::move(name),
                     [query = std::move(query)](native::Window& window, window::Shell&) {
                       return query(window);
                     });
  }

  void add_window_query(std::string name, PlacedWindowQuery query) {
    add_command(std::move(name), [this, query = std::move(query)](command::CommandCall call) {
      answer_on_main(
          call,
          [query, label = call.window_label](window::Shell& shell) -> std::optional<json::Value> {
            native::Window* window = shell.window(label);
            if (window == nullptr) return std::nullopt;
            return query(*window, shell);
          });
    });
  }

  void add_shell_query(std::string name, ShellQuery query) {
    add_command(std::move(name), [this, query = std::move(query)](command::CommandCall call) {
      answer_on_main(call, [query](window::Shell& shell) -> std::optional<json::Value> {
        return query(shell);
      });
    });
  }

  std::vector<std::string> scripts_;
};

}  // namespace

command::ComponentPtr make_window_component(std::vector<std::string> scripts) {
  return std::make_shared<WindowComponent>(std::move(scripts));
}

}  // namespace morvella::bridge::catalogue
