#include "update/helper/root_tree.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "os/attributes.hpp"
#include "os/directory.hpp"
#include "os/file_status.hpp"
#include "os/open.hpp"

namespace morvella::update::helper {
namespace {

// An application is a few levels deep; a tree deeper than this is not one, and refusing it keeps
// the recursion's stack small.
constexpr int kMaxDepth = 256;

constexpr mode_t kKeptMode = 0777 & ~(S_IWGRP | S_IWOTH);

Status own_and_restrict(const os::Fd& file) {
  MORVELLA_TRY(os::change_owner(file, 0, 0));
  const os::FileStatus info = MORVELLA_TRY(os::status(file));
  return os::change_mode(file, info.mode & kKeptMode);
}

Status make_root_owned_below(const os::Fd& directory, int depth) {
  if (depth > kMaxDepth) return fail("the new application's folders nest too deep");
  MORVELLA_TRY(own_and_restrict(directory));
  for (const std::string& name : MORVELLA_TRY(os::entry_names(directory))) {
    const os::FileStatus info = MORVELLA_TRY(os::status_at(directory, name));
    if (info.is_link()) {
      MORVELLA_TRY(os::change_link_owner_at(directory, name, 0, 0));
    } else if (info.is_directory()) {
      MORVELLA_TRY(
          make_root_owned_below(MORVELLA_TRY(os::open_directory_at(directory, name)), depth + 1));
    } else if (info.is_regular()) {
      MORVELLA_TRY(own_and_restrict(MORVELLA_TRY(os::open_file_at(directory, name))));
    } else {
      return fail("the new application holds a device, FIFO or socket: " + name);
    }
  }
  return {};
}

void remove_below(const os::Fd& directory, const std::string& name, int depth) {
  const Status removed = os::remove_file_at(directory, name);
  if (removed ||
      (removed.error().os_error_number != EISDIR && removed.error().os_error_number != EPERM)) {
    return;
  }
  if (depth > kMaxDepth) return;
  const auto inner = os::open_directory_at(directory, name);
  if (!inner) return;
  if (auto names = os::entry_names(*inner)) {
    for (const std::string& entry : *names) remove_below(*inner, entry, depth + 1);
  }
  (void)os::remove_directory_at(directory, name);
}

}  // namespace

Status make_root_owned(const os::Fd& directory) { return make_root_owned_below(directory, 0); }

void remove_tree_at(const os::Fd& directory, const std::string& name) {
  remove_below(directory, name, 0);
}

}  // namespace morvella::update::helper
