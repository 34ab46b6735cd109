#pragma once
// The "window-state" component: keeps the remembered state of every window in memory, restores
// a window when it is created, follows its moves and resizes, and writes the window-state file
// when the application exits (both when the last window closed and when the user quit).
//
//   auto state = std::make_shared<WindowStateComponent>(WindowStateOptions{},
//                                                       platform::AppDirectories(identifier));
//   store.add(state);   // first component of the store
//
// Locks: the restoring lock is always taken before the state-map lock. Restores and saves run
// entirely on the main thread; the commands (on a worker of the shell's task runtime) only wait
// for the main thread while holding no lock, so a close request handled meanwhile never waits
// for them.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "command/component.hpp"
#include "platform/directories/app_directories.hpp"
#include "support/mutex.hpp"
#include "window/shell.hpp"
#include "window_state/move_tracking.hpp"
#include "window_state/saved_state.hpp"

namespace morvella::window_state {

struct WindowStateOptions {
  WindowStateFlags flags = WindowStateFlags::all();
  std::set<std::string, std::less<>> denylist;            // neither restored nor tracked
  std::set<std::string, std::less<>> skip_initial_state;  // tracked, not restored when created
  std::string file_name = kStateFileName;
  // Maps a window label to the key used in the map and the file; none: the label itself.
  std::function<std::string(const std::string& label)> map_label;
  // Answers no for windows that are neither restored nor tracked; none: every window.
  std::function<bool(const std::string& key)> filter;
};

inline constexpr const char* kWindowStateComponentName = "window-state";

class WindowStateComponent : public command::Component {
 public:
  WindowStateComponent(WindowStateOptions options, platform::AppDirectories directories);

  void window_ready(window::Shell& shell, const std::string& label) override;
  void on_notification(window::Shell& shell, const window::LoopNotification& n) override;

  // Restores the open window `label` with `flags` (any thread; the work runs on the main one).
  Status restore(window::Shell& shell, const std::string& label, WindowStateFlags flags);
  // Captures every open window that has an entry and writes the whole map (any thread).
  Status save(window::Shell& shell, WindowStateFlags flags);

  // The commands, as the page reaches them, with the call's arguments.
  Status save_window_state_command(window::Shell& shell, const command::CommandCall& call);
  Status restore_state_command(window::Shell& shell, const command::CommandCall& call);
  std::string filename_command() const { return options_.file_name; }

  // A copy of the in-memory map.
  StateMap states() const;
  const WindowStateOptions& options() const { return options_; }

 protected:
  Status setup(window::Shell& shell, const json::Value& settings) override;

 private:
  std::string key_for(const std::string& label) const;
  bool ignored(const std::string& key) const;
  // Main-thread halves of restore and save.
  Status restore_on_main(window::Shell& shell, const std::string& label, WindowStateFlags flags);
  Status save_on_main(window::Shell& shell, WindowStateFlags flags);
  void track(window::Shell& shell, const std::string& label, const window::WindowEvent& event);
  // Whether a restore is running right now (tested without waiting).
  bool restoring();
  void register_commands();

  WindowStateOptions options_;
  platform::AppDirectories directories_;

  // Held while a restore changes a window, so that the moves and resizes it causes are not
  // tracked; guards no data.
  Mutex restoring_mutex_;
  mutable Mutex map_mutex_ ACQUIRED_AFTER(restoring_mutex_);
  StateMap states_ GUARDED_BY(map_mutex_);
  MoveTracking moves_ GUARDED_BY(map_mutex_);
};

}  // namespace morvella::window_state
