#include "update/helper/root_tree.hpp"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "os/attributes.hpp"
#include "os/directory.hpp"
#include "os/file_status.hpp"
#include "os/open.hpp"
#include "update/install/extract.hpp"

namespace morvella::update::helper {
namespace {

constexpr mode_t kKeptMode = 0777 & ~(S_IWGRP | S_IWOTH);

Status own_and_restrict(const os::Fd& file) {
  MORVELLA_TRY(os::change_owner(file, 0, 0));
  const os::FileStatus info = MORVELLA_TRY(os::status(file));
  return os::change_mode(file, info.mode & kKeptMode);
}

// `directory` lies `depth` levels below the application folder; its entries one more. The depth
// is counted the way unpacking counts it, here on the tree as it lies on disk, where a path
// through a link unpacked into may have gone deeper than its own components.
Status make_root_owned_below(const os::Fd& directory, int depth) {
  MORVELLA_TRY(own_and_restrict(directory));
  const auto names = MORVELLA_TRY(os::entry_names(directory));
  if (!names.empty() && depth + 1 > install::kUnpackLimits.max_depth) {
    return fail("the new application's folders nest deeper than " +
                std::to_string(install::kUnpackLimits.max_depth) + " levels");
  }
  for (const std::string& name : names) {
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

}  // namespace

Status make_root_owned(const os::Fd& directory) { return make_root_owned_below(directory, 0); }

}  // namespace morvella::update::helper
