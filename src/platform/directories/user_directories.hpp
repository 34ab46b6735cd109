#pragma once
// Where each platform keeps a user's directories. The kinds and their codes are the same
// everywhere; only the places differ. Linux follows the XDG Base Directory rules and the
// user-dirs convention (~/.config, ~/.local/share, ~/.cache, ~/.config/user-dirs.dirs); macOS
// keeps everything in the user's home and Library folders.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/directories/app_directories.hpp"
#include "support/result.hpp"

namespace morvella::platform {

// Every kind except resource and temp, which do not depend on the layout. `identifier` names
// the application kinds. Reads the environment (and, for the user's standard folders on Linux,
// the user-dirs file) at every call; "unknown path" when a kind has no place.
Result<std::filesystem::path> resolve_user_directory(DirectoryLayout layout, DirectoryKind kind,
                                                     const std::string& identifier);

// The entries of a user-dirs.dirs file, keyed by their middle name ("DESKTOP", "MUSIC", ...).
// The file is written as shell assignments but is never run: only lines of the form
// XDG_NAME_DIR="$HOME/relative", XDG_NAME_DIR="$HOME" or XDG_NAME_DIR="/absolute" count, a
// backslash keeps the next character, nothing else is expanded, and a later line wins. Entries
// that need `home` are dropped when it is empty.
std::map<std::string, std::filesystem::path> parse_user_dirs(std::string_view text,
                                                             const std::filesystem::path& home);

}  // namespace morvella::platform
