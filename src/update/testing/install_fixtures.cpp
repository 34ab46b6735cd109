/*
 * Builds a fake application as an archive or directly on disk and tells later whether a directory
 * holds a complete copy. The bytes of a part follow from its index and the version alone, so the
 * writers and the checker agree without shared state. A caller must pass the same file count to
 * both sides.
 */
#include "update/testing/install_fixtures.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "update/install/app_marker.hpp"
#include "update/install/staging_directory.hpp"

namespace morvella::update::testing {
namespace {

namespace fs = std::filesystem;

// The length grows with the index: part 0 has just its heading line, part 1 adds 37 letters
// starting "bi", part 11 adds 407.
std::string file_content(const std::string& version, int index) {
  std::string content = "file " + std::to_string(index) + " of " + version + "\n";
  for (int i = 0; i < index * 37; ++i) content += static_cast<char>('a' + (i * 7 + index) % 26);
  return content;
}

// Parts 0, 3, 6 and so on go to MacOS, the rest to Resources. app_entries repeats the same test to
// make the MacOS parts executable, so the two must change together.
std::string app_file_path(int index) {
  return "Contents/" + std::string(index % 3 == 0 ? "MacOS" : "Resources") + "/part" +
         std::to_string(index);
}

}  // namespace

std::vector<std::uint8_t> tar_gz(const std::vector<ArchiveEntry>& entries, TarFormat format) {
  // Works on a copy, as the owner is overwritten in every entry, whatever the caller had set.
  std::vector<ArchiveEntry> foreign = entries;
  for (ArchiveEntry& entry : foreign) {
    entry.uid = 501;
    entry.gid = 20;
  }
  auto bytes = publish::write_tar_gz(foreign, {.format = format, .pad_last_block = false});
  if (!bytes) throw std::runtime_error(bytes.error().message);
  return std::move(*bytes);
}

std::vector<ArchiveEntry> app_entries(const std::string& top, const std::string& version,
                                      int file_count) {
  std::vector<ArchiveEntry> entries = {
      directory_entry(top + "/"),
      directory_entry(top + "/Contents/"),
      directory_entry(top + "/Contents/MacOS/"),
      directory_entry(top + "/Contents/Resources/"),
      file_entry(top + "/VERSION", version),
      file_entry(top + "/" + std::string(install::kAppMarkerName), ""),
  };
  for (int i = 0; i < file_count; ++i) {
    entries.push_back(file_entry(top + "/" + app_file_path(i), file_content(version, i),
                                 i % 3 == 0 ? 0755 : 0644));
  }
  return entries;
}

std::vector<std::uint8_t> app_archive(const std::string& top, const std::string& version,
                                      int file_count) {
  return tar_gz(app_entries(top, version, file_count));
}

void write_app(const fs::path& directory, const std::string& version, int file_count) {
  fs::create_directories(directory / "Contents/MacOS");
  fs::create_directories(directory / "Contents/Resources");
  std::ofstream(directory / "VERSION") << version;
  // Opening the stream is what creates the marker; it stays empty.
  std::ofstream(directory / std::string(install::kAppMarkerName)).flush();
  for (int i = 0; i < file_count; ++i) {
    std::ofstream(directory / app_file_path(i), std::ios::binary) << file_content(version, i);
  }
}

std::string app_version(const fs::path& directory, int file_count) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and is reported as
  // "incomplete".
  if (!fs::exists(fs::symlink_status(directory, ec))) return "missing";
  std::ifstream version_file(directory / "VERSION");
  std::string version;
  if (!std::getline(version_file, version)) return "incomplete";
  for (int i = 0; i < file_count; ++i) {
    std::ifstream in(directory / app_file_path(i), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // The expected text is built from the version just read, so a "v2" VERSION file beside a part
    // left from "v1" is "incomplete". A part that cannot be opened leaves `in` failed.
    if (!in || content.str() != file_content(version, i)) return "incomplete";
  }
  return version;
}

std::vector<std::string> staging_leftovers(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  // With an error code, a folder that cannot be opened gives an empty range, and so an empty
  // result, instead of an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(install::kBackupPrefix) || name.starts_with(install::kExtractionPrefix)) {
      found.push_back(name);
    }
  }
  return found;
}

}  // namespace morvella::update::testing
