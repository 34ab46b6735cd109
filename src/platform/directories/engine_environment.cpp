#include "platform/directories/engine_environment.hpp"

#include <cstdlib>
#include <system_error>

#include "os/this_process.hpp"

namespace morvella::platform {
namespace {

bool is_absolute(const char* value) { return value != nullptr && value[0] == '/'; }

// The base directories that the engine's processes may write into.
constexpr const char* kXdgBases[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                     "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

}  // namespace

std::vector<EnvironmentChange> engine_environment(const AppDirectories& directories) {
  auto read = [](const char* name) { return std::getenv(name); };
  std::vector<EnvironmentChange> changes;
  for (const char* name : kXdgBases) {
    const char* value = read(name);
    if (value != nullptr && !is_absolute(value)) changes.push_back({name, std::nullopt});
  }
  if (!is_absolute(read("HOME"))) {
    // The same answer the program's own folders get; without one, HOME is left as it is.
    if (auto home = home_directory()) changes.push_back({"HOME", home->string()});
  }
  if (!is_absolute(read("MESA_SHADER_CACHE_DIR"))) {
    if (auto cache = directories.resolve(DirectoryKind::AppCache)) {
      changes.push_back({"MESA_SHADER_CACHE_DIR", (*cache / "shader-cache").string()});
    } else {
      changes.push_back({"MESA_SHADER_CACHE_DISABLE", "true"});
    }
  }
  return changes;
}

void apply_engine_environment(const AppDirectories& directories) {
  for (const EnvironmentChange& change : engine_environment(directories)) {
    (void)os::set_environment(change.name, change.value);
  }
}

void make_engine_cache_directory(const AppDirectories& directories) {
  if (auto cache = directories.resolve(DirectoryKind::AppCache)) {
    std::error_code ignored;  // unwritable: the driver turns its cache off by itself
    std::filesystem::create_directories(*cache, ignored);
    std::filesystem::permissions(*cache, std::filesystem::perms::owner_all, ignored);
  }
}

}  // namespace morvella::platform
