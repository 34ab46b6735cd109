#include "release/app_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include "update/install/app_marker.hpp"
#include "update/install/extract.hpp"

namespace morvella::release {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarkerText =
    "This folder is the Morvella application: its updater replaces the folder as a whole.\n";

struct ArchiveCloser {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryFreer {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

Status archive_failure(archive* handle, const std::string& what) {
  const char* text = archive_error_string(handle);
  return fail(what + ": " + (text != nullptr ? text : "unknown archive error"));
}

// Every path under `folder`, parents before children, in a stable order.
Result<std::vector<fs::path>> sorted_entries(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    paths.push_back(it->path());
  }
  if (error) return fail("cannot list " + folder.string() + ": " + error.message());
  std::sort(paths.begin(), paths.end());
  return paths;
}

Status write_entry(archive* handle, const fs::path& path, const std::string& name) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return fail("cannot read " + path.string());
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) {
    return fail("not a file, folder or link: " + path.string());
  }
  std::unique_ptr<archive_entry, EntryFreer> entry(archive_entry_new());
  archive_entry_copy_stat(entry.get(), &info);
  archive_entry_set_pathname(entry.get(), name.c_str());
  // The archive does not carry this machine's owners.
  archive_entry_set_uid(entry.get(), 0);
  archive_entry_set_gid(entry.get(), 0);
  archive_entry_set_uname(entry.get(), "root");
  archive_entry_set_gname(entry.get(), "root");
  std::string target;
  if (!S_ISREG(info.st_mode)) archive_entry_set_size(entry.get(), 0);
  if (S_ISLNK(info.st_mode)) {
    target = fs::read_symlink(path).string();
    archive_entry_set_symlink(entry.get(), target.c_str());
  }
  if (archive_write_header(handle, entry.get()) != ARCHIVE_OK) {
    return archive_failure(handle, "cannot add " + name);
  }
  if (S_ISREG(info.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      auto got = static_cast<std::size_t>(in.gcount());
      if (got > 0 && archive_write_data(handle, buffer.data(), got) < 0) {
        return archive_failure(handle, "cannot write " + name);
      }
    }
    if (in.bad()) return fail("cannot read " + path.string());
  }
  return {};
}

// The application marker as a file entry of its own, for a folder that does not hold one; it
// takes the folder's time so that the same folder still gives the same bytes.
Status write_marker_entry(archive* handle, const fs::path& folder, const std::string& name) {
  struct stat folder_info {};
  if (lstat(folder.c_str(), &folder_info) != 0) return fail("cannot read " + folder.string());
  std::unique_ptr<archive_entry, EntryFreer> entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(kMarkerText.size()));
  archive_entry_set_mtime(entry.get(), folder_info.st_mtim.tv_sec, 0);
  archive_entry_set_uname(entry.get(), "root");
  archive_entry_set_gname(entry.get(), "root");
  if (archive_write_header(handle, entry.get()) != ARCHIVE_OK ||
      archive_write_data(handle, kMarkerText.data(), kMarkerText.size()) < 0) {
    return archive_failure(handle, "cannot add " + name);
  }
  return {};
}

struct ReadCloser {
  void operator()(archive* handle) const { archive_read_free(handle); }
};

}  // namespace

Status check_app_archive(const fs::path& archive_path) {
  std::unique_ptr<archive, ReadCloser> handle(archive_read_new());
  archive_read_support_filter_gzip(handle.get());
  archive_read_support_format_tar(handle.get());
  if (archive_read_open_filename(handle.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return archive_failure(handle.get(), "cannot read " + archive_path.string());
  }
  archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  while ((status = archive_read_next_header(handle.get(), &entry)) == ARCHIVE_OK) {
    const auto below = update::install::path_below_top_directory(archive_entry_pathname(entry));
    if (below && *below == update::install::kAppMarkerName &&
        archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr) {
      return {};
    }
  }
  if (status != ARCHIVE_EOF)
    return archive_failure(handle.get(), "cannot read " + archive_path.string());
  return fail(archive_path.string() + " has no " + std::string(update::install::kAppMarkerName) +
              " file in its top folder: the updater would install it, and then refuse every "
              "later update of the application folder it made");
}

Status write_app_archive(const fs::path& folder, const std::string& top_name,
                         const fs::path& archive_path) {
  if (!fs::is_directory(folder)) return fail("not a folder: " + folder.string());
  auto paths = MORVELLA_TRY(sorted_entries(folder));
  const fs::path marker = folder / std::string(update::install::kAppMarkerName);
  std::error_code error;
  const fs::file_status marker_status = fs::symlink_status(marker, error);
  if (fs::exists(marker_status) && !fs::is_regular_file(marker_status)) {
    return fail(marker.string() + " must be a regular file");
  }
  std::unique_ptr<archive, ArchiveCloser> handle(archive_write_new());
  archive_write_add_filter_gzip(handle.get());
  archive_write_set_format_pax_restricted(handle.get());
  // The same folder gives the same bytes: no time stamp in the gzip header.
  archive_write_set_options(handle.get(), "gzip:!timestamp");
  if (archive_write_open_filename(handle.get(), archive_path.c_str()) != ARCHIVE_OK) {
    return archive_failure(handle.get(), "cannot create " + archive_path.string());
  }
  MORVELLA_TRY(write_entry(handle.get(), folder, top_name));
  if (!fs::exists(marker_status)) {
    MORVELLA_TRY(write_marker_entry(handle.get(), folder,
                                    top_name + "/" + std::string(update::install::kAppMarkerName)));
  }
  for (const auto& path : paths) {
    MORVELLA_TRY(write_entry(handle.get(), path,
                             top_name + "/" + path.lexically_relative(folder).generic_string()));
  }
  if (archive_write_close(handle.get()) != ARCHIVE_OK) {
    return archive_failure(handle.get(), "cannot finish " + archive_path.string());
  }
  return {};
}

}  // namespace morvella::release
