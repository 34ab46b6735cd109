/*
 * Converts the map of saved window states to JSON text and back, and loads and stores that text as
 * a file. Loading reads the file with a size limit and then parses it. Storing creates the
 * directory, clears a directory out of the file's place and then writes atomically. The overloads
 * that take AppDirectories look up the configuration directory and pass it on to those that take a
 * path.
 */
#include "window_state/saved_state.hpp"

#include "os/atomic_write.hpp"
#include "os/file_status.hpp"
#include "os/io.hpp"
#include "os/rename.hpp"
#include "os/this_process.hpp"
#include "support/json.hpp"
#include "support/json_reader.hpp"
#include "support/os_error.hpp"

namespace morvella::window_state {
namespace fs = std::filesystem;

Result<WindowStateFlags> parse_state_flags(uint64_t number) {
  // Compared in 64 bits before the cast, so 4294967297 is refused instead of being narrowed to 1.
  // One comparison is enough only as long as the bits of kAllBits run from the lowest up without a
  // gap.
  if (number > WindowStateFlags::kAllBits) {
    return fail("Invalid state flags bits: " + std::to_string(number));
  }
  return WindowStateFlags(static_cast<uint32_t>(number));
}

// Found by the JSON reader: the object form with members in any order, or the array form.
Status read_json(const json::Reader& r, const json::Value& v, SavedWindowState& s) {
  json::Record record(r, v, "struct SavedWindowState");
  // The array form carries no names, so these calls must keep their order, which is also the order
  // write_state_text uses.
  record.required("width", s.width);
  record.required("height", s.height);
  record.required("x", s.x);
  record.required("y", s.y);
  record.required("prev_x", s.prev_x);
  record.required("prev_y", s.prev_y);
  record.required("maximized", s.maximized);
  record.required("visible", s.visible);
  record.required("decorated", s.decorated);
  record.required("fullscreen", s.fullscreen);
  record.accept_array_form();
  return record.finish();
}

std::string write_state_text(const StateMap& states) {
  using json::Value;
  std::vector<json::Member> windows;
  for (const auto& [label, s] : states) {
    // The names must match those in read_json, which requires each of them. Width and height are
    // written unsigned because they may exceed the signed 32-bit range; positions may be negative.
    windows.emplace_back(label, Value::object({
                                    {"width", Value::unsigned_integer(s.width)},
                                    {"height", Value::unsigned_integer(s.height)},
                                    {"x", Value::signed_integer(s.x)},
                                    {"y", Value::signed_integer(s.y)},
                                    {"prev_x", Value::signed_integer(s.prev_x)},
                                    {"prev_y", Value::signed_integer(s.prev_y)},
                                    {"maximized", Value::boolean(s.maximized)},
                                    {"visible", Value::boolean(s.visible)},
                                    {"decorated", Value::boolean(s.decorated)},
                                    {"fullscreen", Value::boolean(s.fullscreen)},
                                }));
  }
  return json::write_pretty(Value::object(std::move(windows)));
}

Result<StateMap> parse_state_text(std::string_view text) { return json::read_text<StateMap>(text); }

Result<StateMap> load_state_file(const fs::path& directory, const std::string& file_name) {
  return parse_state_text(
      MORVELLA_TRY(os::read_regular_file(directory / file_name, kMaxStateFileBytes)));
}

Result<StateMap> load_state_file(const platform::AppDirectories& directories,
                                 const std::string& file_name) {
  auto directory = MORVELLA_TRY(directories.app_config_dir());
  return load_state_file(directory, file_name);
}

Status store_state_file(const fs::path& directory, const std::string& file_name,
                        const StateMap& states) {
  std::error_code error;
  // With the error code passed in, a failure is reported through it rather than thrown as a
  // filesystem error. A directory that already exists is no error.
  fs::create_directories(directory, error);  // 0777 before the file-creation mask
  if (error) return os_failure(error.value());
  const fs::path target = directory / file_name;
  const auto existing = os::link_status(target);
  // A directory under the file's own name would block the write. It is renamed, which keeps its
  // contents; for a file named "state" and process 4321 the new name is "state.4321.moved-aside".
  if (existing && existing->is_directory()) {
    MORVELLA_TRY(os::rename_entry(
        target, directory / (file_name + "." + std::to_string(os::process_id()) + ".moved-aside")));
  }
  // The complete text is built before the write begins.
  return os::write_file_atomically(target, write_state_text(states));
}

Status store_state_file(const platform::AppDirectories& directories, const std::string& file_name,
                        const StateMap& states) {
  auto directory = MORVELLA_TRY(directories.app_config_dir());
  return store_state_file(directory, file_name, states);
}

}  // namespace morvella::window_state
