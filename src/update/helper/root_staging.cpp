/*
 * Makes staging folders in the install folder's parent, removes them when their owner ends, and
 * clears those that earlier runs left behind. The lock on the folder is what keeps concurrent runs
 * apart: create takes it before the folder is used, and remove_staging_leftovers deletes only
 * folders whose lock it could get.
 */
#include "update/helper/root_staging.hpp"

#include <cctype>
#include <cerrno>

#include "os/directory.hpp"
#include "os/file_lock.hpp"
#include "os/file_status.hpp"
#include "os/open.hpp"
#include "support/os_error.hpp"
#include "update/install/remove_tree.hpp"
#include "update/install/staging_directory.hpp"

namespace morvella::update::helper {
namespace {

// The length is compared first, so the loop sees exactly the random suffix. A name that merely
// begins with the prefix is not touched by the clearing.
bool is_staging_name(std::string_view name) {
  if (name.size() != kStagingPrefix.size() + install::kRandomSuffixLength ||
      !name.starts_with(kStagingPrefix)) {
    return false;
  }
  for (char c : name.substr(kStagingPrefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// When either status cannot be read the answer is no, and create goes on to another name.
bool same_directory(const os::Fd& parent, const std::string& name, const os::Fd& fd) {
  const auto by_name = os::status_at(parent, name);
  const auto by_fd = os::status(fd);
  return by_name && by_fd && by_name->same_file(*by_fd);
}

}  // namespace

Result<RootStaging> RootStaging::create(const InstallFolder& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = install::random_directory_name(kStagingPrefix);
    if (const Status made = os::make_directory_at(folder.parent, name, 0700); !made) {
      // Only a name already in use costs an attempt and goes on; any other error ends the search
      // at once.
      if (made.error().os_error_number == EEXIST) continue;
      return made.error();
    }
    os::Fd fd = MORVELLA_TRY(os::open_directory_at(folder.parent, name));
    MORVELLA_TRY(os::lock(fd));
    // Another run clearing leftovers may have taken it for one before this run held its lock;
    // it is gone then, and another name is tried.
    if (same_directory(folder.parent, name, fd)) {
      return RootStaging(folder, std::move(name), std::move(fd));
    }
  }
  return os_failure(EEXIST);
}

RootStaging::~RootStaging() {
  // The body runs before the members are destroyed, so fd_ is still open, and its lock held, while
  // the tree is removed.
  if (fd_) install::remove_tree_at(folder_->parent, name_);
}

void remove_staging_leftovers(const InstallFolder& folder) {
  auto names = os::entry_names(folder.parent);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!is_staging_name(name)) continue;
    const auto info = os::status_at(folder.parent, name);
    // The parent may hold entries of others, so only real directories owned by root are
    // considered.
    if (!info || !info->is_directory() || info->owner != 0) continue;
    const auto staging = os::open_directory_at(folder.parent, name);
    if (!staging) continue;
    // A live run holds its staging folder's lock from creation to removal.
    if (const auto taken = os::try_lock(*staging); !taken || !*taken) continue;
    // `staging` stays open to the end of this pass, so the lock is held during the removal. A run
    // that was about to lock the same folder then finds its name gone through same_directory.
    install::remove_tree_at(folder.parent, name);
  }
}

}  // namespace morvella::update::helper
