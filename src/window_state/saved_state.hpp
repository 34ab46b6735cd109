#pragma once
// What is remembered about a window, which aspects are remembered, and the window-state file
// that keeps them between runs: ".window-state.json" in the app config directory, a JSON object
// from window label to that window's state.
//
//   auto map = load_state_file(dirs, kStateFileName);       // a failure means "start empty"
//   map["main"] = SavedWindowState{.width = 1360, .height = 860};
//   auto stored = store_state_file(dirs, kStateFileName, map);

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/directories/app_directories.hpp"
#include "support/result.hpp"

namespace morvella::window_state {

inline constexpr const char* kStateFileName = ".window-state.json";
// The longest file read back: thousands of windows' states. A longer one counts as no state.
inline constexpr std::size_t kMaxStateFileBytes = std::size_t{1} << 20;

// The aspects captured and restored; a set with a bit outside the six is invalid.
class WindowStateFlags {
 public:
  static constexpr uint32_t kSize = 1;
  static constexpr uint32_t kPosition = 2;
  static constexpr uint32_t kMaximized = 4;
  static constexpr uint32_t kVisible = 8;
  static constexpr uint32_t kDecorations = 16;
  static constexpr uint32_t kFullscreen = 32;
  static constexpr uint32_t kAllBits = 63;

  constexpr WindowStateFlags() = default;
  static constexpr WindowStateFlags all() { return WindowStateFlags(kAllBits); }
  static constexpr WindowStateFlags none() { return WindowStateFlags(0); }

  constexpr uint32_t bits() const { return bits_; }
  constexpr bool has(uint32_t aspect) const { return (bits_ & aspect) != 0; }
  constexpr WindowStateFlags without(uint32_t aspects) const {
    return WindowStateFlags(bits_ & ~aspects);
  }
  bool operator==(const WindowStateFlags&) const = default;

 private:
  friend Result<WindowStateFlags> parse_state_flags(uint64_t number);
  constexpr explicit WindowStateFlags(uint32_t bits) : bits_(bits) {}
  uint32_t bits_ = 0;
};

// 0 to 63 is the set of its bits; anything else fails with "Invalid state flags bits: N".
Result<WindowStateFlags> parse_state_flags(uint64_t number);

// One window's remembered state. Sizes and positions are physical pixels; x/y is the frame's
// top-left corner, prev_x/prev_y what x/y were before the most recent recorded move.
struct SavedWindowState {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t prev_x = 0;
  int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const SavedWindowState&) const = default;
  // Equal to the default state: counts as nothing saved when a window is restored.
  bool is_empty() const { return *this == SavedWindowState{}; }
};

// Window label (or its mapped key) → state.
using StateMap = std::map<std::string, SavedWindowState, std::less<>>;

// The file's text: two-space pretty JSON, the ten members of each window in their fixed order,
// no line break after the final brace; "{}" for an empty map.
std::string write_state_text(const StateMap& states);

// Reads the file's text. Each state is an object (members in any order, unknown members skipped,
// all ten required, none repeated) or an array of the ten values in member order; a label that
// occurs twice keeps its later value. Any fault fails the whole text with the reader's message.
Result<StateMap> parse_state_text(std::string_view text);

// Reads `directory/file_name`; failures carry the operating system's or the reader's text.
// Only a regular file of at most kMaxStateFileBytes is read, and nothing put in its place waits
// or takes memory: a named pipe, a device, a link (to /dev/zero, say), a folder or a huge file
// fails at once, and so counts as no saved state.
Result<StateMap> load_state_file(const std::filesystem::path& directory,
                                 const std::string& file_name);
Result<StateMap> load_state_file(const platform::AppDirectories& directories,
                                 const std::string& file_name);

// Creates the directory and replaces `directory/file_name` with the map's text. The text goes to
// a temporary file beside it first, is flushed to disk and then renamed over the old file, so a
// crash or power loss leaves either the old or the new file, never a truncated one. Whatever
// else stood at the file's name (a pipe, a link) is replaced too; a folder, which a rename cannot
// replace, is moved aside first to "<file_name>.<pid>.moved-aside", so nothing in it is lost.
Status store_state_file(const std::filesystem::path& directory, const std::string& file_name,
                        const StateMap& states);
Status store_state_file(const platform::AppDirectories& directories, const std::string& file_name,
                        const StateMap& states);

}  // namespace morvella::window_state
