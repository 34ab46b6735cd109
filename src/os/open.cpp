/*
 * Wraps open and openat with a fixed set of flags per purpose, and passes each raw descriptor
 * through opened(), which gives it an owner or reports errno. The `_at` forms start from an open
 * folder, so a relative name is still found there if the folder is renamed.
 */
#include "os/open.hpp"

#include <fcntl.h>

#include <cerrno>

#include "support/os_error.hpp"

namespace morvella::os {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Result<Fd> opened(int fd) {
  // Only negative numbers are failures: 0 is a valid descriptor when standard input is closed.
  if (fd < 0) return os_failure(errno);
  return Fd(fd);
}

}  // namespace

Result<Fd> open_directory(const std::filesystem::path& path) {
  return opened(::open(path.c_str(), kDirectoryFlags));
}

Result<Fd> open_directory_at(const Fd& directory, const std::string& name) {
  return opened(::openat(directory.get(), name.c_str(), kDirectoryFlags));
}

Result<Fd> open_file_at(const Fd& directory, const std::string& name) {
  return opened(::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

Result<Fd> open_for_reading(const std::filesystem::path& path) {
  return opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

Result<Fd> open_without_waiting(const std::filesystem::path& path) {
  // O_NONBLOCK stays set on the returned descriptor, so later reads of a pipe may fail with
  // EAGAIN; reads of regular files are unaffected.
  return opened(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

Result<Fd> create_new_file(const std::filesystem::path& path, mode_t mode) {
  // O_EXCL already refuses a link at the path; O_NOFOLLOW says so to the reader too.
  return opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

Result<Fd> open_for_appending(const std::filesystem::path& path, mode_t mode) {
  return opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode));
}

}  // namespace morvella::os
