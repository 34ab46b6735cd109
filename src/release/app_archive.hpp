#pragma once
// The update archive of an application folder: gzip-compressed tar (POSIX pax) holding the
// folder under one top-level name, with each entry's permission bits and modification time.
// Symbolic links are stored as links; other special files are refused. Entries go in path order
// and the gzip header carries no time stamp.
//
//   MORVELLA_TRY(write_app_archive("/build/Morvella.app", "Morvella.app", "out/app.tar.gz"));

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace morvella::release {

// The archive always holds the application marker at the top of its folder, written as an entry
// of its own when the folder lacks it (a link or other non-file marker is refused).
Status write_app_archive(const std::filesystem::path& folder, const std::string& top_name,
                         const std::filesystem::path& archive_path);

// Refuses an archive made elsewhere that is not gzip tar or has no application marker at the top
// of its folder.
Status check_app_archive(const std::filesystem::path& archive_path);

}  // namespace morvella::release
