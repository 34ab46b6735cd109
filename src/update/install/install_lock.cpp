/*
 * Chooses a folder for the lock file, opens the file, checks who owns it and then polls for the
 * lock until a deadline. The `acquire` that takes only a wait gets its folder from
 * `install_lock_folder` and leaves the locking to the overload that takes a path. The returned
 * `InstallLock` owns the open file, so the lock lasts as long as that object.
 */
#include "update/install/install_lock.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "os/file_lock.hpp"
#include "os/file_status.hpp"
#include "os/this_process.hpp"
#include "platform/directories/user_directories.hpp"
#include "support/os_error.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

bool is_private_folder(const char* path) {
  // Unset, empty and relative values end here; a relative one would depend on the current
  // directory.
  if (path == nullptr || path[0] != '/') return false;
  const auto info = os::link_status(path);
  return info && info->is_directory() && info->owner == os::effective_user() &&
         (info->mode & 07777) == 0700;
}

// A folder another user could write to would let that user put a file of theirs at the lock's
// path; only folders of this user's own are used.
Status owned_by_this_user(const fs::path& folder) {
  const auto found = os::link_status(folder);
  if (!found) return in_context(folder.string(), found.error());
  const os::FileStatus& info = *found;
  // 0755 is enough here, while the runtime folder needs exactly 0700; 0777 is refused.
  if (!info.is_directory() || info.owner != os::effective_user() || (info.mode & S_IWOTH) != 0) {
    return fail("The folder for the installation lock, " + folder.string() +
                ", is not a folder of this user only");
  }
  return {};
}

// 30000 ms gives "30 seconds", but 1500 ms stays "1500 ms", so nothing is rounded away.
std::string duration_text(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 != 0) return std::to_string(wait.count()) + " ms";
  return std::to_string(wait.count() / 1000) + " seconds";
}

}  // namespace

Result<fs::path> install_lock_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A runtime folder that fails the check is no error; the cache folder takes its place.
  if (is_private_folder(runtime)) return fs::path(runtime);
  auto cache =
      platform::resolve_user_directory(platform::kNativeLayout, platform::DirectoryKind::Cache, "");
  if (!cache) {
    return fail(
        "No folder of this user for the installation lock: neither XDG_RUNTIME_DIR nor "
        "the cache folder is known (" +
        cache.error().message + ")");
  }
  std::error_code error;
  fs::create_directories(*cache, error);
  if (error) {
    return os_failure("Cannot create the folder for the installation lock, " + cache->string(),
                      error.value());
  }
  // Checked even after a successful creation, because `create_directories` accepts an existing
  // folder whatever its owner or mode.
  MORVELLA_TRY(owned_by_this_user(*cache));
  return *cache;
}

Result<InstallLock> InstallLock::acquire(std::chrono::milliseconds wait) {
  const fs::path folder = MORVELLA_TRY(install_lock_folder());
  return acquire(folder / std::string(kInstallLockName), wait);
}

Result<InstallLock> InstallLock::acquire(const fs::path& file, std::chrono::milliseconds wait) {
  auto opened = os::open_lock_file(file);
  if (!opened) {
    return in_context("Cannot open the installation lock " + file.string(),
                      std::move(opened).error());
  }
  InstallLock lock(std::move(*opened));
  // Asks about the open file rather than the path, so the file checked is the one locked below,
  // even if the path is replaced meanwhile.
  const auto info = os::status(lock.file_);
  if (!info || !info->is_regular() || info->owner != os::effective_user()) {
    return fail("The installation lock " + file.string() +
                " is not a file of this user; remove it and try again");
  }
  // Polled rather than waited for in one call: a blocking flock cannot be given a time limit.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Pauses run 5, 10, 20, 40, 80, 160, then 200 ms. The lock is tried before the deadline is
  // looked at, so a wait of 0 still gets one attempt. The last pause is not shortened: a 300 ms
  // wait ends at about 315 ms.
  for (auto pause = std::chrono::milliseconds(5);;
       pause = std::min(pause * 2, std::chrono::milliseconds(200))) {
    const Result<bool> taken = os::try_lock(lock.file_);
    if (!taken)
      return in_context("Cannot lock the installation lock " + file.string(), taken.error());
    if (*taken) return lock;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
  }
  return fail("Another installation is still running: its lock " + file.string() +
              " was not released within " + duration_text(wait) + "; try again later");
}

}  // namespace morvella::update::install
