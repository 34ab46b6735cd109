#include "update/install/install_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/directories/user_directories.hpp"
#include "support/os_error.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

bool is_private_folder(const char* path) {
  struct stat info {};
  return path != nullptr && path[0] == '/' && ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

// A folder another user could write to would let that user put a file of theirs at the lock's
// path; only folders of this user's own are used.
Status owned_by_this_user(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail(folder.string() + ": " + os_error(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH) != 0) {
    return fail("The folder for the installation lock, " + folder.string() +
                ", is not a folder of this user only");
  }
  return {};
}

std::string duration_text(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 != 0) return std::to_string(wait.count()) + " ms";
  return std::to_string(wait.count() / 1000) + " seconds";
}

}  // namespace

Result<fs::path> install_lock_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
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
    return fail("Cannot create the folder for the installation lock, " + cache->string() + ": " +
                error.message());
  }
  MORVELLA_TRY(owned_by_this_user(*cache));
  return *cache;
}

Result<InstallLock> InstallLock::acquire(std::chrono::milliseconds wait) {
  const fs::path folder = MORVELLA_TRY(install_lock_folder());
  return acquire(folder / std::string(kInstallLockName), wait);
}

Result<InstallLock> InstallLock::acquire(const fs::path& file, std::chrono::milliseconds wait) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail("Cannot open the installation lock " + file.string() + ": " + os_error(errno));
  InstallLock lock(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return fail("The installation lock " + file.string() +
                " is not a file of this user; remove it and try again");
  }
  // Polled rather than waited for in one call: a blocking flock cannot be given a time limit.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (auto pause = std::chrono::milliseconds(5);;
       pause = std::min(pause * 2, std::chrono::milliseconds(200))) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return fail("Cannot lock the installation lock " + file.string() + ": " + os_error(errno));
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
  }
  return fail("Another installation is still running: its lock " + file.string() +
              " was not released within " + duration_text(wait) + "; try again later");
}

InstallLock::InstallLock(InstallLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

InstallLock::~InstallLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace morvella::update::install
