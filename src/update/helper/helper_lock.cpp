/*
 * Lets one installation run at a time through a lock file in a folder that only root may write.
 * The path is opened step by step from "/", each later open relative to a descriptor already
 * checked, so a renamed path cannot swap the folder in between. The caller keeps the returned
 * descriptor open for as long as it needs the lock.
 */
#include "update/helper/helper_lock.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <thread>

#include "os/file_lock.hpp"
#include "os/file_status.hpp"
#include "os/open.hpp"
#include "update/helper/helper_input.hpp"

namespace morvella::update::helper {
namespace {

std::string lock_path() {
  return std::string(kHelperLockFolder) + "/" + std::string(kHelperLockName);
}

Status only_root_writes(const os::Fd& folder, const std::string& path) {
  const os::FileStatus info = MORVELLA_TRY(os::status(folder));
  // Mode 0755 passes; 0775 keeps the group write bit (020) and is refused.
  if (!info.is_directory() || info.owner != 0 || (info.mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail(path + " is not a folder that only root may write, so it cannot hold the lock " +
                lock_path());
  }
  return {};
}

}  // namespace

Result<os::Fd> lock_installations(std::chrono::milliseconds wait) {
  const os::Fd root = MORVELLA_TRY(os::open_directory("/"));
  MORVELLA_TRY(only_root_writes(root, "/"));
  const std::string folder_path(kHelperLockFolder);
  auto folder = os::open_directory_at(root, folder_path.substr(1));
  if (!folder) return in_context(folder_path, std::move(folder).error());
  MORVELLA_TRY(only_root_writes(*folder, folder_path));

  auto opened = os::open_lock_file_at(*folder, std::string(kHelperLockName));
  if (!opened) return in_context(lock_path(), std::move(opened).error());
  os::Fd file = std::move(*opened);
  const os::FileStatus info = MORVELLA_TRY(os::status(file));
  // Whoever can open the file, even just to read, could flock it and hold up updates, so 0640 is
  // refused too.
  if (!info.is_regular() || info.owner != 0 || (info.mode & 077) != 0) {
    return fail(lock_path() + " must be a regular file that only root may open; remove it");
  }
  // Polled: a blocking flock cannot be given a time limit.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (auto pause = std::chrono::milliseconds(5);;
       pause = std::min(pause * 2, std::chrono::milliseconds(200))) {
    // Tried before the clock is checked, so a zero wait still gets one attempt. With 100 ms the
    // tries fall at about 0, 5, 15, 35, 75 and 155 ms.
    if (MORVELLA_TRY(os::try_lock(file))) return file;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
  }
  return fail("another update is being installed (" + lock_path() + " was not released within " +
              duration_text(wait) + "); try again later");
}

}  // namespace morvella::update::helper
