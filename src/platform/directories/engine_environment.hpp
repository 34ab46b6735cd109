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
//
//   platform::apply_engine_environment(dirs);   // start-up, before any other thread runs
//   platform::make_engine_cache_directory(dirs);  // before the first web view

#include <optional>
#include <string>
#include <vector>

#include "platform/directories/app_directories.hpp"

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

}  // namespace morvella::platform
