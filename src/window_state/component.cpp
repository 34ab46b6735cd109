#include "window_state/component.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "support/json_reader.hpp"
#include "window_state/geometry.hpp"

namespace morvella::window_state {
namespace {

Result<WindowStateFlags> flags_argument(const command::CommandCall& call,
                                        WindowStateFlags fallback) {
  auto number = MORVELLA_TRY(call.optional_argument<uint32_t>("flags"));
  if (!number) return fallback;
  return parse_state_flags(*number);
}

// The aspects the platform reports truly. Where it keeps window positions to itself (a
// compositor that places windows and tells nobody where), a position read from the window would
// be made up and one set would be ignored: positions are then neither captured, tracked nor
// restored, and each entry keeps the x/y/prev_x/prev_y it had (from the file, or the empty
// state's for a window first seen here), so a later run on a desktop that does report them
// still finds the last position known for certain.
WindowStateFlags truthful(window::Shell& shell, WindowStateFlags flags) {
  if (shell.application().knows_desktop_positions()) return flags;
  return flags.without(WindowStateFlags::kPosition);
}

}  // namespace

WindowStateComponent::WindowStateComponent(WindowStateOptions options,
                                           platform::AppDirectories directories)
    : Component(kWindowStateComponentName),
      options_(std::move(options)),
      directories_(std::move(directories)) {
  register_commands();
}

Status WindowStateComponent::setup(window::Shell& /*shell*/, const json::Value& /*settings*/) {
  // Whatever goes wrong (no file yet, unreadable, invalid, no directory) means an empty map.
  auto loaded = load_state_file(directories_, options_.file_name);
  MutexLock lock(map_mutex_);
  states_ = loaded ? std::move(*loaded) : StateMap{};
  return {};
}

std::string WindowStateComponent::key_for(const std::string& label) const {
  return options_.map_label ? options_.map_label(label) : label;
}

bool WindowStateComponent::ignored(const std::string& key) const {
  return options_.denylist.count(key) != 0 || (options_.filter && !options_.filter(key));
}

StateMap WindowStateComponent::states() const {
  MutexLock lock(map_mutex_);
  return states_;
}

void WindowStateComponent::window_ready(window::Shell& shell, const std::string& label) {
  const std::string key = key_for(label);
  if (ignored(key)) return;
  if (options_.skip_initial_state.count(key) == 0) {
    (void)restore_on_main(shell, label, options_.flags);  // a failed restore is dropped
  }
  {
    MutexLock lock(map_mutex_);
    states_.try_emplace(key, SavedWindowState{});
  }
  shell.listen(label, [this, &shell, label](const window::WindowEvent& event) {
    track(shell, label, event);
  });
}

Status WindowStateComponent::restore(window::Shell& shell, const std::string& label,
                                     WindowStateFlags flags) {
  auto outcome =
      shell.call_on_main<std::optional<std::string>>([&]() -> std::optional<std::string> {
        auto restored = restore_on_main(shell, label, flags);
        if (!restored) return restored.error().message;
        return std::nullopt;
      });
  if (!outcome) return outcome.error();
  if (*outcome) return fail(**outcome);
  return {};
}

Status WindowStateComponent::restore_on_main(window::Shell& shell, const std::string& label,
                                             WindowStateFlags flags) {
  native::Window* window = shell.window(label);
  if (window == nullptr) return fail("Couldn't find window with label: " + label);
  flags = truthful(shell, flags);
  const std::string key = key_for(label);
  MutexLock restoring(restoring_mutex_);
  MutexLock lock(map_mutex_);
  bool show = true;
  auto entry = states_.find(key);
  if (entry != states_.end() && !entry->second.is_empty()) {
    const auto monitors = shell.application().monitors();
    // The entry itself is cut down, so that the next save writes a size the screen can show
    // even when the window is never measured again (it stays maximized, say).
    if (flags.has(WindowStateFlags::kSize)) {
      const native::PhysicalSize inner = window->inner_size();
      const native::PhysicalSize outer = window->outer_size();
      const native::PhysicalSize chrome{outer.width - std::min(outer.width, inner.width),
                                        outer.height - std::min(outer.height, inner.height)};
      entry->second = fitted_to_monitors(monitors, entry->second, chrome);
    }
    if (mode_of(*window) == WindowMode::Normal) {
      if (auto origin = mode_change_origin(monitors, entry->second, flags)) {
        moves_.expect_mode_change(key, *origin);
      }
    }
    show = apply_saved_state(*window, monitors, entry->second, flags);
  } else {
    SavedWindowState measured = measure_window(*window, flags);
    // Shown just below: a window is created hidden until its components have placed it.
    if (flags.has(WindowStateFlags::kVisible)) measured.visible = true;
    states_.insert_or_assign(key, measured);
  }
  if (flags.has(WindowStateFlags::kVisible) && show) {
    window->set_visible(true);
    window->set_focus();
  }
  return {};
}

Status WindowStateComponent::save(window::Shell& shell, WindowStateFlags flags) {
  auto outcome =
      shell.call_on_main<std::optional<std::string>>([&]() -> std::optional<std::string> {
        auto saved = save_on_main(shell, flags);
        if (!saved) return saved.error().message;
        return std::nullopt;
      });
  if (!outcome) return outcome.error();
  if (*outcome) return fail(**outcome);
  return {};
}

Status WindowStateComponent::save_on_main(window::Shell& shell, WindowStateFlags flags) {
  auto directory = MORVELLA_TRY(directories_.app_config_dir());
  flags = truthful(shell, flags);
  MutexLock lock(map_mutex_);
  const std::vector<std::string> labels = shell.window_labels();
  for (auto& [key, entry] : states_) {
    for (const std::string& label : labels) {
      if (key_for(label) != key) continue;
      if (native::Window* window = shell.window(label)) {
        capture_window(*window, entry, flags);
        break;
      }
    }
  }
  return store_state_file(directory, options_.file_name, states_);
}

void WindowStateComponent::on_notification(window::Shell& shell,
                                           const window::LoopNotification& n) {
  if (std::holds_alternative<window::notification::Exit>(n)) {
    (void)save_on_main(shell, options_.flags);  // a failed save at exit is dropped
  }
}

bool WindowStateComponent::restoring() {
  if (!restoring_mutex_.try_lock()) return true;
  restoring_mutex_.unlock();
  return false;
}

void WindowStateComponent::track(window::Shell& shell, const std::string& label,
                                 const window::WindowEvent& event) {
  const std::string key = key_for(label);
  native::Window* window = shell.window(label);
  if (window == nullptr) return;
  const WindowStateFlags flags = truthful(shell, options_.flags);
  if (std::holds_alternative<window::window_event::CloseRequested>(event)) {
    MutexLock lock(map_mutex_);
    auto entry = states_.find(key);
    if (entry != states_.end()) capture_window(*window, entry->second, flags);
  } else if (auto* resized = std::get_if<window::window_event::Resized>(&event)) {
    if (restoring() || window->is_minimized()) return;
    MutexLock lock(map_mutex_);
    auto entry = states_.find(key);
    if (entry == states_.end()) return;
    if (flags.has(WindowStateFlags::kPosition))
      moves_.resized(key, entry->second, mode_of(*window));
    if (!flags.has(WindowStateFlags::kSize) || counts_as_maximized(*window)) return;
    entry->second.width = resized->size.width;
    entry->second.height = resized->size.height;
  } else if (auto* moved = std::get_if<window::window_event::Moved>(&event)) {
    if (!flags.has(WindowStateFlags::kPosition) || restoring()) return;
    if (window->is_minimized()) return;
    MutexLock lock(map_mutex_);
    auto entry = states_.find(key);
    if (entry == states_.end()) return;
    moves_.moved(key, entry->second, moved->position, mode_of(*window));
  }
}

Status WindowStateComponent::save_window_state_command(window::Shell& shell,
                                                       const command::CommandCall& call) {
  auto flags = MORVELLA_TRY(flags_argument(call, options_.flags));
  return save(shell, flags);
}

Status WindowStateComponent::restore_state_command(window::Shell& shell,
                                                   const command::CommandCall& call) {
  auto label = MORVELLA_TRY(call.argument<std::string>("label"));
  auto flags = MORVELLA_TRY(flags_argument(call, options_.flags));
  return restore(shell, label, flags);
}

void WindowStateComponent::register_commands() {
  // The two commands wait for the main thread, so they wait on a worker.
  declare("save_window_state", command::Runs::on_worker,
          [this](const command::CommandCall& call) -> Result<json::Value> {
            MORVELLA_TRY(save_window_state_command(*shell(), call));
            return json::Value();
          });
  declare("restore_state", command::Runs::on_worker,
          [this](const command::CommandCall& call) -> Result<json::Value> {
            MORVELLA_TRY(restore_state_command(*shell(), call));
            return json::Value();
          });
  declare("filename", command::Runs::at_once,
          [this](const command::CommandCall&) -> Result<json::Value> {
            return json::Value::string(filename_command());
          });
}

}  // namespace morvella::window_state
