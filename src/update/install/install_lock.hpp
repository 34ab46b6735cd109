#pragma once
// Keeps installations of this user apart: one lock file in a folder that only this user can
// write (the runtime folder when it is private, else the cache folder), never in a shared one,
// so that no other user can delay or block an installation by holding a lock there. The wait for
// another installation is bounded and ends with a text saying so.
//
//   auto lock = MORVELLA_TRY(install::InstallLock::acquire());   // held for the whole install
//   install::remove_leftovers(lock, {temp, target.parent_path()}, target);

#include <chrono>
#include <filesystem>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::update::install {

inline constexpr std::string_view kInstallLockName = "morvella-install.lock";
inline constexpr std::chrono::seconds kInstallLockWait{30};

// The folder the lock file lives in: $XDG_RUNTIME_DIR when it is a directory (not a link) owned
// by this user with mode 0700, otherwise the user's cache folder (created when missing).
Result<std::filesystem::path> install_lock_folder();

class InstallLock {
 public:
  // Opens (creating it when missing, never through a link) and locks the lock file in
  // install_lock_folder(). Refuses a lock file that is not a regular file owned by this user;
  // after `wait` without the lock, fails with a text naming the file.
  static Result<InstallLock> acquire(std::chrono::milliseconds wait = kInstallLockWait);
  static Result<InstallLock> acquire(const std::filesystem::path& file,
                                     std::chrono::milliseconds wait);

  InstallLock(InstallLock&& other) noexcept = default;
  InstallLock& operator=(InstallLock&&) = delete;
  InstallLock(const InstallLock&) = delete;
  // Closing the file releases the lock, as does the end of the process.
  ~InstallLock() = default;

 private:
  explicit InstallLock(os::Fd file) : file_(std::move(file)) {}
  os::Fd file_;
};

}  // namespace morvella::update::install
