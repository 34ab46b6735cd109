#pragma once
// The update archive of an application folder: gzip-compressed tar (POSIX pax) holding the
// folder under one top-level name, with each entry's permission bits and modification time.
// Symbolic links are stored as links; other special files are refused. Entries go in path order
// and the gzip header carries no time stamp.
//
//   MORVELLA_TRY(write_app_archive("/build/morvella", "morvella", "out/morvella.tar.gz",
//                                  {"morvella", *parse_semver("1.2.0"), "linux-x86_64"}));

#include <filesystem>
#include <string>

#include "support/result.hpp"
#include "update/install/app_marker.hpp"

namespace morvella::release {

// The archive holds the application marker naming `identity` at the top of its folder, in place
// of any marker the folder has (a folder copied from an installation carries that release's).
// When the folder holds the install helper, the archive also holds the helper's name for older
// releases, a link to it, unless the folder has that name already.
Status write_app_archive(const std::filesystem::path& folder, const std::string& top_name,
                         const std::filesystem::path& archive_path,
                         const update::install::ReleaseIdentity& identity);

// Refuses an archive made elsewhere that is not gzip tar, or whose application marker at the top
// of its folder is missing or names another release than `identity`.
Status check_app_archive(const std::filesystem::path& archive_path,
                         const update::install::ReleaseIdentity& identity);

}  // namespace morvella::release
