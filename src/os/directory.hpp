#pragma once
// Entries of folders: listing, creating and removing them, by path or relative to a folder's
// descriptor. Nothing here follows a link at the entry it works on.
//
//   for (const std::string& name : MORVELLA_TRY(os::entry_names(folder))) ...
//   MORVELLA_TRY(os::make_directory_at(folder, "app", 0755));

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::os {

// The names in `directory` ("." and ".." left out), read through a descriptor of its own so
// that the caller's stays usable.
Result<std::vector<std::string>> entry_names(const Fd& directory);

// With `mode` before the file-creation mask; EEXIST when anything is at the name already.
Status make_directory(const std::filesystem::path& path, mode_t mode);
Status make_directory_at(const Fd& directory, const std::string& name, mode_t mode);

// A file or link (unlink); fails with EISDIR (or EPERM) for a folder.
Status remove_file(const std::filesystem::path& path);
Status remove_file_at(const Fd& directory, const std::string& name);
// An empty folder.
Status remove_directory_at(const Fd& directory, const std::string& name);

// A link at `path` that points to `target`.
Status make_symlink(const std::string& target, const std::filesystem::path& path);
// A second name for `source`; when `source` is a link, for the link itself.
Status make_hard_link(const std::filesystem::path& source,
                      const std::filesystem::path& destination);

// The absolute path without links, "." or ".." (realpath); the file must exist.
Result<std::filesystem::path> real_path(const std::filesystem::path& path);

}  // namespace morvella::os
