#include "update/install/remove_tree.hpp"

#include <cerrno>
#include <utility>
#include <vector>

#include "os/attributes.hpp"
#include "os/directory.hpp"
#include "os/file_status.hpp"
#include "os/open.hpp"

namespace morvella::update::install {
namespace {

// One directory on the way down: its name in its parent, the parent's identity (to check the
// way back up) and the entries of it still to remove.
struct Level {
  std::string name;
  os::FileStatus parent;
  std::vector<std::string> pending;
};

bool is_directory_refusal(const Error& error) {
  return error.os_error_number == EISDIR || error.os_error_number == EPERM;
}

// Opens the directory `name` of `parent` to list and change it, opening up its mode when that
// is what stands in the way.
Result<os::Fd> open_for_removal(const os::Fd& parent, const std::string& name) {
  auto opened = os::open_directory_at(parent, name);
  if (opened || opened.error().os_error_number != EACCES) return opened;
  MORVELLA_TRY(os::change_mode_at(parent, name, 0700));
  return os::open_directory_at(parent, name);
}

// Removes the file or link `name` of `directory`, or with `as_directory` the empty directory of
// that name. A directory answers EISDIR (or EPERM) to the first.
Status remove_entry(const os::Fd& directory, const std::string& name, bool as_directory) {
  const auto remove = [&] {
    return as_directory ? os::remove_directory_at(directory, name)
                        : os::remove_file_at(directory, name);
  };
  Status removed = remove();
  if (removed || removed.error().os_error_number != EACCES) return removed;
  // The directory's own mode forbids changing it.
  MORVELLA_TRY(os::change_mode(directory, 0700));
  return remove();
}

// Opens the directory `name` of `parent` and makes it the next level down.
Result<Level> descend(const os::Fd& parent, const std::string& name, os::Fd& into) {
  os::Fd inner = MORVELLA_TRY(open_for_removal(parent, name));
  Level level{name, MORVELLA_TRY(os::status(parent)), MORVELLA_TRY(os::entry_names(inner))};
  into = std::move(inner);
  return level;
}

}  // namespace

void remove_tree_at(const os::Fd& directory, const std::string& name) {
  const Status removed = remove_entry(directory, name, false);
  if (removed || !is_directory_refusal(removed.error())) return;

  os::Fd current;
  auto top = descend(directory, name, current);
  if (!top) return;
  std::vector<Level> levels;
  levels.push_back(std::move(*top));
  while (!levels.empty()) {
    Level& level = levels.back();
    if (!level.pending.empty()) {
      const std::string entry = std::move(level.pending.back());
      level.pending.pop_back();
      const Status gone = remove_entry(current, entry, false);
      if (gone) continue;
      if (!is_directory_refusal(gone.error())) return;
      os::Fd inner;
      auto next = descend(current, entry, inner);
      if (!next) return;
      levels.push_back(std::move(*next));
      current = std::move(inner);
      continue;
    }
    // Everything below is gone: back up, and remove the directory there.
    auto up = os::open_directory_at(current, "..");
    if (!up) return;
    const auto reached = os::status(*up);
    if (!reached || !reached->same_file(level.parent)) return;  // moved meanwhile: leave it
    if (!remove_entry(*up, level.name, true)) return;
    levels.pop_back();
    current = std::move(*up);
  }
}

}  // namespace morvella::update::install
