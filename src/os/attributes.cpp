#include "os/attributes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.hpp"

namespace morvella::os {
namespace {

Status done(int outcome) {
  if (outcome != 0) return os_failure(errno);
  return {};
}

}  // namespace

Status change_owner(const Fd& file, uid_t owner, gid_t group) {
  return done(::fchown(file.get(), owner, group));
}

Status change_link_owner_at(const Fd& directory, const std::string& name, uid_t owner,
                            gid_t group) {
  return done(::fchownat(directory.get(), name.c_str(), owner, group, AT_SYMLINK_NOFOLLOW));
}

Status change_mode(const Fd& file, mode_t mode) { return done(::fchmod(file.get(), mode)); }

Status change_mode(const std::filesystem::path& path, mode_t mode) {
  return done(::chmod(path.c_str(), mode));
}

Status set_modification_time(const Fd& file, const timespec& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  return done(::futimens(file.get(), times));
}

Status set_link_modification_time(const std::filesystem::path& path, const timespec& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  return done(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

Status touch_at(const Fd& directory, const std::string& name) {
  return done(::utimensat(directory.get(), name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW));
}

}  // namespace morvella::os
