#pragma once
// Fixtures for installation tests: update archives (any entry, also hostile ones), a small fake
// application whose completeness can be checked, and a scratch directory.
//
//   auto bytes = app_archive("Renamed.app", "v2");
//   write_app(dir / "Morvella.app", "v1");
//   EXPECT_EQ(app_version(dir / "Morvella.app"), "v1");

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testing/child_process.hpp"
#include "support/testing/scratch_dir.hpp"
#include "update/publish/tar_writer.hpp"

namespace morvella::update::testing {

using publish::TarFormat;
using ArchiveEntry = publish::TarEntry;
using publish::directory_entry;
using publish::file_entry;
using publish::hard_link_entry;
using publish::symlink_entry;

// The entries as a gzip tar in memory, each owned by uid 501 and gid 20 as an archive made on
// another machine is; unpadded, as a stream that ends right after its last entry.
std::vector<std::uint8_t> tar_gz(const std::vector<ArchiveEntry>& entries,
                                 TarFormat format = TarFormat::pax);

// The fake application: a few directories and files (`file_count` of them) whose contents all
// name `version`, plus a "VERSION" file and the application marker.
std::vector<ArchiveEntry> app_entries(const std::string& top, const std::string& version,
                                      int file_count = 12);
std::vector<std::uint8_t> app_archive(const std::string& top, const std::string& version,
                                      int file_count = 12);
void write_app(const std::filesystem::path& directory, const std::string& version,
               int file_count = 12);
// The version of the complete application at `directory`; "missing" when nothing is there,
// "incomplete" when a file is missing or names another version.
std::string app_version(const std::filesystem::path& directory, int file_count = 12);

// The directories named like an installation's temporary directories ("host_current_app…",
// "host_updated_app…") in `folder`.
std::vector<std::string> staging_leftovers(const std::filesystem::path& folder);

using ::morvella::testing::run_in_child;
using ScratchDirectory = ::morvella::testing::ScratchDir;

}  // namespace morvella::update::testing
