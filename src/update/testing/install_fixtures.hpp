#pragma once
// Fixtures for installation tests: update archives written with libarchive (any entry, also
// hostile ones), a small fake application whose completeness can be checked, and a scratch
// directory.
//
//   auto bytes = app_archive("Renamed.app", "v2");
//   write_app(dir / "Morvella.app", "v1");
//   EXPECT_EQ(app_version(dir / "Morvella.app"), "v1");

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace morvella::update::testing {

enum class TarFormat { ustar, gnu, pax };

struct ArchiveEntry {
  enum class Kind { file, directory, symlink, hard_link };
  Kind kind = Kind::file;
  std::string path;
  std::string data;  // the content of a file, the target of a link (stored as given)
  mode_t mode = 0644;
  std::time_t mtime = 1'600'000'000;
};

ArchiveEntry file_entry(std::string path, std::string content, mode_t mode = 0644);
ArchiveEntry directory_entry(std::string path, mode_t mode = 0755);
ArchiveEntry symlink_entry(std::string path, std::string target);
ArchiveEntry hard_link_entry(std::string path, std::string target);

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

// Runs `body` in a forked child process and returns the text it returned (or a description of
// how the child died). For what must not touch this process: dropped privileges, mount
// namespaces.
std::string run_in_child(const std::function<std::string()>& body);

// A fresh directory under the system's temporary directory, removed with its content.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace morvella::update::testing
