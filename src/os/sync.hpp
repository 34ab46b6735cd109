#pragma once
// Writing to disk what the system still holds in memory. A write error met on the way (a full
// or failing disk) surfaces here.
//
//   MORVELLA_TRY(os::sync_file_system(new_app));   // before it takes the old one's place
//   (void)os::sync(parent);                         // so that a rename in it lasts

#include <filesystem>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::os {

// The file's content and record (fsync); for a folder, its entries.
Status sync(const Fd& file);
// Everything pending on the file system that holds `file` (syncfs).
Status sync_file_system(const Fd& file);
// The same for the folder at `path` (a link followed).
Status sync_file_system(const std::filesystem::path& directory);
// The entries of the folder at `path` (a link followed), as after a rename in it.
Status sync_directory(const std::filesystem::path& directory);

}  // namespace morvella::os
