#include "platform/directories/engine_environment.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "os/file_status.hpp"
#include "os/rename.hpp"
#include "os/this_process.hpp"
#include "platform/directories/user_directories.hpp"

namespace morvella::platform {
namespace {

bool is_absolute(const char* value) { return value != nullptr && value[0] == '/'; }

// The base directories that the engine's processes may write into.
constexpr const char* kXdgBases[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                     "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

// What the engine keeps of the sites in its data folder (its caches are in the cache folder and
// are left to be filled again). The names are the engine's own.
constexpr const char* kSiteDataEntries[] = {
    "localstorage",         // local storage
    "databases",            // IndexedDB and Web SQL
    "storage",              // per-origin storage, keyed by its own salt file
    "mediakeys",            // media key sessions
    "hsts-storage.sqlite",  // sites that asked for HTTPS only
    "deviceidhashsalts",    // the salts behind the media device ids a site sees
    "itp",                  // tracking-prevention statistics
};

// The user's own entry, not a link (renaming a link would move the link, not the data).
Status check_movable(const std::filesystem::path& path, const os::FileStatus& status) {
  if (status.is_link()) return fail(path.string() + " is a link");
  if (status.owner != os::effective_user()) return fail(path.string() + " is not the user's");
  return {};
}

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

Result<std::filesystem::path> engine_default_data_directory(const std::string& program_path) {
  const std::filesystem::path name = std::filesystem::path(program_path).filename();
  if (name.empty() || name == "." || name == "..") return fail(kUnknownPath);
  auto data = resolve_user_directory(kNativeLayout, DirectoryKind::Data, "");
  if (!data) return data.error();
  return *data / name;
}

Status move_engine_site_data(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (from == to) return {};
  auto folder = os::link_status(from);
  if (!folder) return folder.error().os_error_number == ENOENT ? Status{} : folder.error();
  if (auto checked = check_movable(from, *folder); !checked) return checked;
  if (!folder->is_directory()) return fail(from.string() + " is not a folder");
  // Every entry is looked at before any moves, so that a refusal leaves the old folder whole.
  std::vector<const char*> entries;
  for (const char* name : kSiteDataEntries) {
    auto entry = os::link_status(from / name);
    if (!entry) {
      if (entry.error().os_error_number == ENOENT) continue;
      return in_context((from / name).string(), entry.error());
    }
    if (auto checked = check_movable(from / name, *entry); !checked) return checked;
    entries.push_back(name);
  }
  if (entries.empty()) return {};
  std::error_code error;  // it keeps logins too: a folder made here is the user's alone
  if (std::filesystem::create_directories(to, error)) {
    std::filesystem::permissions(to, std::filesystem::perms::owner_all, error);
  }
  if (error) return fail(to.string() + ": " + error.message());
  for (const char* name : entries) {
    auto moved = os::rename_no_replace(from / name, to / name);
    // What the new folder holds already was written by this version: it is kept, and so is the
    // old entry, which nothing reads any more.
    if (!moved && moved.error().os_error_number != EEXIST) {
      return in_context((from / name).string(), moved.error());
    }
  }
  return {};
}

}  // namespace morvella::platform
