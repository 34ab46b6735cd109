/*
 * Changes owners, modes and times of files, one system call per function, with `call_outcome`
 * turning the result into a Status. Functions taking a file's `Fd` act on the open file, while the
 * `_at` ones look up a name inside an open folder.
 */
#include "os/attributes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/call_outcome.hpp"

namespace morvella::os {

Status change_owner(const Fd& file, uid_t owner, gid_t group) {
  return call_outcome(::fchown(file.get(), owner, group));
}

Status change_link_owner_at(const Fd& directory, const std::string& name, uid_t owner,
                            gid_t group) {
  return call_outcome(::fchownat(directory.get(), name.c_str(), owner, group, AT_SYMLINK_NOFOLLOW));
}

Status change_mode(const Fd& file, mode_t mode) { return call_outcome(::fchmod(file.get(), mode)); }

Status change_mode(const std::filesystem::path& path, mode_t mode) {
  return call_outcome(::chmod(path.c_str(), mode));
}

Status change_mode_at(const Fd& directory, const std::string& name, mode_t mode) {
  return call_outcome(::fchmodat(directory.get(), name.c_str(), mode, AT_SYMLINK_NOFOLLOW));
}

Status set_modification_time(const Fd& file, const timespec& time) {
  // The first element is the access time, the second the modification time; UTIME_OMIT in the
  // nanoseconds makes the kernel ignore that element's seconds.
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  return call_outcome(::futimens(file.get(), times));
}

Status set_link_modification_time(const std::filesystem::path& path, const timespec& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  return call_outcome(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

Status touch_at(const Fd& directory, const std::string& name) {
  // A null times pointer stands for the current time in both fields.
  return call_outcome(::utimensat(directory.get(), name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW));
}

}  // namespace morvella::os
