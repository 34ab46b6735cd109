#pragma once
// Owners, permission bits and times of files. The calls by descriptor change the file that
// was opened, whatever has been renamed since.
//
//   MORVELLA_TRY(os::change_owner(file, 0, 0));
//   MORVELLA_TRY(os::change_mode(file, mode & 0755));

#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <string>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::os {

Status change_owner(const Fd& file, uid_t owner, gid_t group);
// Of the entry `name` of `directory`: the link itself when it is one.
Status change_link_owner_at(const Fd& directory, const std::string& name, uid_t owner, gid_t group);
Status change_mode(const Fd& file, mode_t mode);
// Follows a link at `path`.
Status change_mode(const std::filesystem::path& path, mode_t mode);
// Of the entry `name` of `directory`; a link there is refused, never followed.
Status change_mode_at(const Fd& directory, const std::string& name, mode_t mode);

// The modification time (the access time stays); `time.tv_nsec == UTIME_OMIT` leaves it too.
Status set_modification_time(const Fd& file, const timespec& time);
// The same for the link itself when `path` is one.
Status set_link_modification_time(const std::filesystem::path& path, const timespec& time);
// Access and modification time of the entry `name` of `directory` (not followed) set to now.
Status touch_at(const Fd& directory, const std::string& name);

}  // namespace morvella::os
