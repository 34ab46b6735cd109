#include "release/app_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

namespace morvella::release {
namespace {

namespace fs = std::filesystem;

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

}  // namespace

Status write_app_archive(const fs::path& folder, const std::string& top_name,
                         const fs::path& archive_path) {
  if (!fs::is_directory(folder)) return fail("not a folder: " + folder.string());
  auto paths = MORVELLA_TRY(sorted_entries(folder));
  std::unique_ptr<archive, ArchiveCloser> handle(archive_write_new());
  archive_write_add_filter_gzip(handle.get());
  archive_write_set_format_pax_restricted(handle.get());
  // The same folder gives the same bytes: no time stamp in the gzip header.
  archive_write_set_options(handle.get(), "gzip:!timestamp");
  if (archive_write_open_filename(handle.get(), archive_path.c_str()) != ARCHIVE_OK) {
    return archive_failure(handle.get(), "cannot create " + archive_path.string());
  }
  MORVELLA_TRY(write_entry(handle.get(), folder, top_name));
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
