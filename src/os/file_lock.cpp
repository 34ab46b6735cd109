/*
 * Opens lock files and takes exclusive flock locks on them. The lock belongs to the open file
 * behind the returned Fd, so two opens of one path compete even within one process, and the caller
 * must keep that Fd for as long as it needs the lock.
 */
#include "os/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "support/os_error.hpp"

namespace morvella::os {

Result<Fd> open_lock_file(const std::filesystem::path& path) {
  Fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return os_failure(errno);
  return file;
}

Result<Fd> open_lock_file_at(const Fd& directory, const std::string& name) {
  Fd file(::openat(directory.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return os_failure(errno);
  return file;
}

Status lock(const Fd& file) {
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return os_failure(errno);
  }
  return {};
}

Result<bool> try_lock(const Fd& file) {
  while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    // An answer rather than a failure, so it is picked out before the error return.
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return os_failure(errno);
  }
  return true;
}

}  // namespace morvella::os
