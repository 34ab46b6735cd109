#pragma once
// What the system records about a file: its type and permission bits, its owner, and the
// device and inode that tell whether two names reach the same file.
//
//   const os::FileStatus info = MORVELLA_TRY(os::status_at(folder, name));   // the link itself
//   if (info.is_directory() && info.owner == os::effective_user()) ...

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::os {

struct FileStatus {
  mode_t mode = 0;  // type and permission bits, as st_mode
  uid_t owner = 0;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;  // in bytes, as st_size

  bool is_directory() const;
  bool is_regular() const;
  bool is_link() const;
  bool is_socket() const;
  bool same_file(const FileStatus& other) const {
    return device == other.device && inode == other.inode;
  }
};

// Follows a link at `path`.
Result<FileStatus> followed_status(const std::filesystem::path& path);
// Of the link itself when `path` is one.
Result<FileStatus> link_status(const std::filesystem::path& path);
Result<FileStatus> status(const Fd& file);
// Of the entry `name` of `directory`, the link itself when it is one.
Result<FileStatus> status_at(const Fd& directory, const std::string& name);

// Whether the real user of this process may run the file at `path` (access with X_OK).
bool may_execute(const std::filesystem::path& path);

}  // namespace morvella::os
