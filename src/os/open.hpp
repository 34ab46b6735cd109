#pragma once
// Opening files and folders. Every descriptor is closed on exec, and no open follows a link
// in the last component of its path unless its name says so: a link put in a file's place is
// refused (ELOOP; ENOTDIR where a folder is opened), never followed to wherever it points.
//
//   os::Fd parent = MORVELLA_TRY(os::open_directory("/"));
//   os::Fd next = MORVELLA_TRY(os::open_directory_at(parent, "opt"));

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::os {

// A folder, to be worked in through the `*_at` calls or changed through its descriptor.
Result<Fd> open_directory(const std::filesystem::path& path);
Result<Fd> open_directory_at(const Fd& directory, const std::string& name);
// A file for reading, the entry `name` of `directory`.
Result<Fd> open_file_at(const Fd& directory, const std::string& name);
// A file for reading; a link at `path` is followed.
Result<Fd> open_for_reading(const std::filesystem::path& path);
// Whatever is at `path`, for reading, without waiting: a named pipe without a writer or a device
// does not hold up the open (O_NONBLOCK), and a link at `path` is refused (ELOOP).
Result<Fd> open_without_waiting(const std::filesystem::path& path);
// A file that does not exist yet, for writing, with `mode` before the file-creation mask;
// fails with EEXIST when anything (a link too) is at `path`.
Result<Fd> create_new_file(const std::filesystem::path& path, mode_t mode);
// A file for appending, created with `mode` when missing.
Result<Fd> open_for_appending(const std::filesystem::path& path, mode_t mode);

}  // namespace morvella::os
