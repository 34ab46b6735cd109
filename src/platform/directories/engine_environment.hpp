#pragma once
// The environment the web engine's processes inherit, so that every folder they write is found
// by the program's own rules. The engine, the toolkit and the graphics driver of its processes
// place their files through HOME and the XDG variables themselves, and an empty HOME or a
// relative XDG value makes them write into whatever folder the program was started from. Applied
// once at start-up, while the process has a single thread:
//   - an empty, relative or missing HOME becomes the home directory of the program's own rules;
//   - a relative XDG base-directory value is removed (the XDG rules ignore it as well);
//   - the graphics driver's shader cache goes into the application's cache directory, or is
//     turned off when that directory cannot be resolved.
// Before the program gave the engine its folders, the engine kept site data in a folder of its
// own choosing; an update moves that data over once, before the first web view opens the store.
//
//   platform::apply_engine_environment(dirs);   // start-up, before any other thread runs
//   platform::make_engine_cache_directory(dirs);  // before the first web view
//   platform::move_engine_site_data(old_folder, *dirs.resolve(DirectoryKind::AppData));

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/directories/app_directories.hpp"
#include "support/result.hpp"

namespace morvella::platform {

struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;  // nothing: removed
  bool operator==(const EnvironmentChange&) const = default;
};

// The changes the current environment needs (none when it is sound).
std::vector<EnvironmentChange> engine_environment(const AppDirectories& directories);

// Makes the changes. A change that fails leaves the engine's default.
void apply_engine_environment(const AppDirectories& directories);

// The application's cache directory, which the shader cache goes in (the driver creates only its
// own last folder). Made when the program is about to open its web views, never by a start that
// ends before.
void make_engine_cache_directory(const AppDirectories& directories);

// Where the engine kept the default store's site data before the program chose its folders: a
// folder of the user's data directory named after the program as it was started (the last part
// of `program_path`, argv[0]). Fails when that name cannot name a folder of its own.
Result<std::filesystem::path> engine_default_data_directory(const std::string& program_path);

// Moves the engine's site data (local storage, IndexedDB, the per-origin storage and the like)
// from the folder of an earlier version into `to`, once: an entry that `to` already holds stays
// where it is in both. Only the engine's own entries move, so a folder that merely shares the
// program's name loses nothing else. A link or an entry that is not the user's is refused.
// Nothing to move is no failure; `to` is made (the user's alone) only when something moves.
Status move_engine_site_data(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace morvella::platform
