#pragma once
// Where, for this user, a given kind of directory is. The application's own directories are
// named after the application identifier, so two applications never share them. Nothing is
// created on disk here: whoever writes into a directory creates it first.
//
//   platform::AppDirectories dirs(settings.identifier);
//   auto config = dirs.resolve(platform::DirectoryKind::AppConfig);  // on Linux
//                                                    // $XDG_CONFIG_HOME or ~/.config/<identifier>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"

namespace morvella::platform {

// The codes are part of the page-facing protocol and never change.
enum class DirectoryKind : uint16_t {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
};

// Whose rules place the per-user directories: the XDG Base Directory rules with the user-dirs
// file on Linux, the home and Library folders on macOS (user_directories.hpp).
enum class DirectoryLayout { Xdg, MacOS };

#ifdef __APPLE__
inline constexpr DirectoryLayout kNativeLayout = DirectoryLayout::MacOS;
#else
inline constexpr DirectoryLayout kNativeLayout = DirectoryLayout::Xdg;
#endif

inline constexpr uint16_t kFirstDirectoryCode = 1;
inline constexpr uint16_t kLastDirectoryCode = 23;

// The complete text of every resolution failure.
inline constexpr const char* kUnknownPath = "unknown path";

// A code sent by the page: a JSON number read as an unsigned 16-bit value that must name one of
// the kinds. Out-of-set values fail with "invalid value: N, expected one of: 1, 2, …, 23";
// anything that is not an integer from 0 to 65535 fails with the JSON reader's type or range text.
Result<DirectoryKind> parse_directory_kind(const json::Value& value);

// The user's home directory: an absolute HOME, else the user database entry of the real user id.
Result<std::filesystem::path> home_directory();

// TMPDIR if set, else the system's per-user temporary directory where it has one, else "/tmp".
std::filesystem::path temp_directory();

// The path of the running executable (empty when it cannot be determined).
std::filesystem::path current_executable();

class AppDirectories {
 public:
  // `executable` locates the resource directory; tests pass a path of their own, and a layout
  // to check another platform's rules.
  explicit AppDirectories(std::string identifier,
                          std::filesystem::path executable = current_executable(),
                          DirectoryLayout layout = kNativeLayout);

  const std::string& identifier() const { return identifier_; }

  // The kind's directory, or "unknown path". Reads the environment at every call.
  Result<std::filesystem::path> resolve(DirectoryKind kind) const;

  // The kind's directory joined with `relative`. An absolute `relative` replaces the base and
  // ".." stays in the result, except for the resource kind, whose path is rewritten so that it
  // always stays inside the resource directory: a root becomes "_root_", ".." becomes "_up_",
  // "." is dropped.
  Result<std::filesystem::path> resolve(DirectoryKind kind,
                                        const std::filesystem::path& relative) const;

  // The directory that holds the window-state file.
  Result<std::filesystem::path> app_config_dir() const { return resolve(DirectoryKind::AppConfig); }

 private:
  Result<std::filesystem::path> resource_directory() const;

  std::string identifier_;
  std::filesystem::path executable_;
  DirectoryLayout layout_;
};

// The resource-kind rewriting of a relative path, on its own.
std::filesystem::path rewrite_resource_path(const std::filesystem::path& relative);

}  // namespace morvella::platform
