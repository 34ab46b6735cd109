/*
 * Funnels the stat calls into one result: each wrapper passes the call's return value and its
 * buffer to status_of(), which turns them into errno or the fields kept. Whether a link is
 * followed depends on the call alone: stat follows, lstat and AT_SYMLINK_NOFOLLOW do not.
 */
#include "os/file_status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.hpp"

namespace morvella::os {
namespace {

// `info` is a reference, so it shows what the call wrote even though both are arguments of one
// expression. Nothing that may change errno can go between them.
Result<FileStatus> status_of(int outcome, const struct stat& info) {
  if (outcome != 0) return os_failure(errno);
  return FileStatus{info.st_mode, info.st_uid, info.st_dev, info.st_ino, info.st_size};
}

}  // namespace

bool FileStatus::is_directory() const { return S_ISDIR(mode); }
bool FileStatus::is_regular() const { return S_ISREG(mode); }
bool FileStatus::is_link() const { return S_ISLNK(mode); }
bool FileStatus::is_socket() const { return S_ISSOCK(mode); }

Result<FileStatus> followed_status(const std::filesystem::path& path) {
  struct stat info {};
  return status_of(::stat(path.c_str(), &info), info);
}

Result<FileStatus> link_status(const std::filesystem::path& path) {
  struct stat info {};
  return status_of(::lstat(path.c_str(), &info), info);
}

Result<FileStatus> status(const Fd& file) {
  struct stat info {};
  return status_of(::fstat(file.get(), &info), info);
}

Result<FileStatus> status_at(const Fd& directory, const std::string& name) {
  struct stat info {};
  return status_of(::fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW), info);
}

bool may_execute(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace morvella::os
