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

Status write_app_archive(const std::filesystem::path& folder, const std::string& top_name,
                         const std::filesystem::path& archive_path);

}  // namespace morvella::release
