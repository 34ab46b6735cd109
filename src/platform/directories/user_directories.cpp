/*
 * Turns a kind of directory into a path, by macOS conventions or by the XDG ones, depending on the
 * layout the caller passes. The XDG side prefers an absolute environment variable, then a place
 * under the home directory; the user's standard folders come first from user-dirs.dirs, which is
 * parsed as text. Application kinds are built by resolving the general kind and appending the
 * identifier. Paths are only computed here, not created or checked for existence, and nothing is
 * cached, so a later call sees a changed environment or file.
 */
#include "platform/directories/user_directories.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace morvella::platform {
namespace fs = std::filesystem;

namespace {

Result<fs::path> home_joined(const char* relative) {
  auto home = MORVELLA_TRY(home_directory());
  return home / relative;
}

// macOS: the home directory and its Library folder.
Result<fs::path> resolve_macos(DirectoryKind kind, const std::string& identifier) {
  switch (kind) {
    case DirectoryKind::Audio:
      return home_joined("Music");
    case DirectoryKind::Cache:
      return home_joined("Library/Caches");
    case DirectoryKind::Config:
    case DirectoryKind::Data:
    case DirectoryKind::LocalData:
      return home_joined("Library/Application Support");
    case DirectoryKind::Document:
      return home_joined("Documents");
    case DirectoryKind::Download:
      return home_joined("Downloads");
    case DirectoryKind::Picture:
      return home_joined("Pictures");
    case DirectoryKind::Public:
      return home_joined("Public");
    case DirectoryKind::Video:
      return home_joined("Movies");
    case DirectoryKind::AppConfig:
    case DirectoryKind::AppData:
    case DirectoryKind::AppLocalData: {
      // The recursion reuses the Data case, which ignores the identifier, so it is appended once.
      // It has to be relative: joining an absolute path would discard the Library folder.
      auto data = MORVELLA_TRY(resolve_macos(DirectoryKind::Data, identifier));
      return data / identifier;
    }
    case DirectoryKind::AppCache: {
      auto cache = MORVELLA_TRY(resolve_macos(DirectoryKind::Cache, identifier));
      return cache / identifier;
    }
    case DirectoryKind::AppLog: {
      auto logs = MORVELLA_TRY(home_joined("Library/Logs"));
      return logs / identifier;
    }
    case DirectoryKind::Desktop:
      return home_joined("Desktop");
    case DirectoryKind::Font:
      return home_joined("Library/Fonts");
    case DirectoryKind::Home:
      return home_directory();
    case DirectoryKind::Resource:
    case DirectoryKind::Temp:
    case DirectoryKind::Executable:
    case DirectoryKind::Runtime:
    case DirectoryKind::Template:
      // These kinds have no fixed place in this layout, so they leave the switch and end in the
      // failure below.
      break;
  }
  return fail(kUnknownPath);
}

// An XDG variable counts only when it holds an absolute path; empty and relative values are
// ignored, as the XDG rules require.
std::optional<fs::path> absolute_from_environment(const char* name) {
  const char* value = std::getenv(name);
  // The null test must come first. An empty value fails the second test, since its first character
  // is the terminator.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

// The variable's directory, else the home directory joined with `fallback`.
Result<fs::path> xdg_base(const char* variable, const char* fallback) {
  if (auto path = absolute_from_environment(variable)) return *path;
  return home_joined(fallback);
}

// A user's standard folder: its user-dirs.dirs entry, else the home directory joined with the
// folder's usual name.
Result<fs::path> xdg_user_dir(const char* name, const char* fallback) {
  // A failure here is held back until the fallback needs the home directory: with an absolute
  // XDG_CONFIG_HOME, the file can still be read and may name the folder by an absolute path.
  auto home = home_directory();
  if (auto config = xdg_base("XDG_CONFIG_HOME", ".config")) {
    std::ifstream file(*config / "user-dirs.dirs", std::ios::binary);
    if (file) {
      std::ostringstream text;
      text << file.rdbuf();
      // An unknown home directory is passed as an empty path, which makes the parser drop the
      // entries that start with $HOME and keep the absolute ones.
      auto entries = parse_user_dirs(text.str(), home ? *home : fs::path());
      if (auto entry = entries.find(name); entry != entries.end()) return entry->second;
    }
  }
  if (!home) return home.error();
  return *home / fallback;
}

Result<fs::path> resolve_xdg(DirectoryKind kind, const std::string& identifier) {
  switch (kind) {
    case DirectoryKind::Audio:
      return xdg_user_dir("MUSIC", "Music");
    case DirectoryKind::Cache:
      return xdg_base("XDG_CACHE_HOME", ".cache");
    case DirectoryKind::Config:
      return xdg_base("XDG_CONFIG_HOME", ".config");
    case DirectoryKind::Data:
    case DirectoryKind::LocalData:
      return xdg_base("XDG_DATA_HOME", ".local/share");
    case DirectoryKind::Document:
      return xdg_user_dir("DOCUMENTS", "Documents");
    case DirectoryKind::Download:
      return xdg_user_dir("DOWNLOAD", "Downloads");
    case DirectoryKind::Picture:
      return xdg_user_dir("PICTURES", "Pictures");
    case DirectoryKind::Public:
      return xdg_user_dir("PUBLICSHARE", "Public");
    case DirectoryKind::Video:
      return xdg_user_dir("VIDEOS", "Videos");
    case DirectoryKind::AppConfig: {
      auto config = MORVELLA_TRY(resolve_xdg(DirectoryKind::Config, identifier));
      return config / identifier;
    }
    case DirectoryKind::AppData:
    case DirectoryKind::AppLocalData: {
      auto data = MORVELLA_TRY(resolve_xdg(DirectoryKind::Data, identifier));
      return data / identifier;
    }
    case DirectoryKind::AppCache: {
      auto cache = MORVELLA_TRY(resolve_xdg(DirectoryKind::Cache, identifier));
      return cache / identifier;
    }
    case DirectoryKind::AppLog: {
      // Goes through AppData, which in turn goes through Data: without XDG_DATA_HOME, the
      // identifier "app" gives .local/share/app/logs under the home directory.
      auto app_data = MORVELLA_TRY(resolve_xdg(DirectoryKind::AppData, identifier));
      return app_data / "logs";
    }
    case DirectoryKind::Desktop:
      return xdg_user_dir("DESKTOP", "Desktop");
    case DirectoryKind::Executable:
      return xdg_base("XDG_BIN_HOME", ".local/bin");
    case DirectoryKind::Font: {
      auto data = MORVELLA_TRY(resolve_xdg(DirectoryKind::Data, identifier));
      return data / "fonts";
    }
    case DirectoryKind::Home:
      return home_directory();
    case DirectoryKind::Runtime:
      // Unlike the other bases, this one has no fallback under the home directory, so an unset,
      // empty or relative variable makes the kind fail.
      if (auto runtime = absolute_from_environment("XDG_RUNTIME_DIR")) return *runtime;
      break;
    case DirectoryKind::Template:
      return xdg_user_dir("TEMPLATES", "Templates");
    case DirectoryKind::Resource:
    case DirectoryKind::Temp:
      break;
  }
  return fail(kUnknownPath);
}

// One line's quoted value, with backslash escapes undone; nullopt when the quotes do not close.
std::optional<std::string> unquote(std::string_view text) {
  // The text starts just after the opening quote, and whatever follows the closing one is ignored.
  // A backslash makes the next character literal, so a\"b" yields a"b; a backslash at the very end
  // is kept as it is, but the quote is then missing and the result is nullopt.
  std::string value;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') return value;
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    value += text[i];
  }
  return std::nullopt;
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

}  // namespace

Result<fs::path> resolve_user_directory(DirectoryLayout layout, DirectoryKind kind,
                                        const std::string& identifier) {
  return layout == DirectoryLayout::MacOS ? resolve_macos(kind, identifier)
                                          : resolve_xdg(kind, identifier);
}

// Lines that do not fit are skipped one by one, so a bad line does not cost the others. When a
// name occurs twice, the last usable line wins.
std::map<std::string, fs::path> parse_user_dirs(std::string_view text, const fs::path& home) {
  std::map<std::string, fs::path> entries;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = skip_blanks(text.substr(0, end));
    // Consumed before any check, so that each continue below moves on to the next line. A last
    // line without a newline empties the text and ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    // XDG_<NAME>_DIR = "<value>"
    const size_t equals = line.find('=');
    if (!line.starts_with("XDG_") || equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    // The prefix and suffix take 4 characters each. The length test rejects XDG_DIR, where they
    // share an underscore, and keeps the subtraction below from wrapping; XDG_MUSIC_DIR has 13
    // characters and leaves the 5 of MUSIC.
    if (key.size() <= 8 || !key.ends_with("_DIR")) continue;
    std::string_view name = key.substr(4, key.size() - 8);
    if (name.find_first_of(" \t") != std::string_view::npos) continue;
    std::string_view rest = skip_blanks(line.substr(equals + 1));
    if (!rest.starts_with('"')) continue;
    auto value = unquote(rest.substr(1));
    if (!value) continue;

    // Only a path under $HOME or an absolute path is meaningful; "$HOME" is the only name that
    // stands for something else, and it is replaced as text, never looked up.
    fs::path path;
    if (*value == "$HOME" || value->starts_with("$HOME/")) {
      if (home.empty()) continue;
      std::string relative = value->substr(5);
      // The leading slashes must go, because joining an absolute path would replace the home
      // directory: "$HOME//Music" becomes "Music" here.
      relative.erase(0, relative.find_first_not_of('/'));  // npos: all of it
      path = relative.empty() ? home : home / relative;
    } else if (value->starts_with('/')) {
      path = *value;
    } else {
      continue;
    }
    // Trailing slashes are dropped so that filename() gives the folder's name and not an empty
    // path; the size test keeps "/" itself.
    std::string tidy = path.string();
    while (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();  // "$HOME/Music/" too
    entries[std::string(name)] = tidy;
  }
  return entries;
}

}  // namespace morvella::platform
