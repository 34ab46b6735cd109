/*
 * Builds a release's update archive from an application folder, and checks that a finished archive
 * names the expected release. Writing goes through one tar writer in a fixed order: the top
 * folder, then the generated marker and helper link, then the folder's sorted contents without its
 * own marker. Checking reads entries in sequence until a marker turns up below the top folder,
 * then compares it with the wanted identity. Both directions share the marker's name and format,
 * and each failure comes back as a status with a message.
 */
#include "release/app_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include "update/helper/install_helper.hpp"
#include "update/helper/release_identity.hpp"
#include "update/install/app_marker.hpp"
#include "update/install/extract.hpp"
#include "update/publish/tar_writer.hpp"

namespace morvella::release {
namespace {

namespace fs = std::filesystem;

// libarchive may have recorded no text for a failure, so a null string is replaced before it is
// joined to the message.
Status archive_failure(archive* handle, const std::string& what) {
  const char* text = archive_error_string(handle);
  return fail(what + ": " + (text != nullptr ? text : "unknown archive error"));
}

// The archive does not carry this machine's owners.
publish::TarEntry owned_by_root(std::string name, publish::TarEntry::Kind kind, mode_t mode,
                                const timespec& mtime) {
  publish::TarEntry entry;
  entry.kind = kind;
  entry.path = std::move(name);
  entry.mode = mode;
  entry.mtime = mtime.tv_sec;
  entry.mtime_nanoseconds = mtime.tv_nsec;
  entry.owner_name = entry.group_name = "root";
  return entry;
}

// Every path under `folder`, parents before children, in a stable order.
Result<std::vector<fs::path>> sorted_entries(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code error;
  // Links to folders are listed but not entered, the iterator's default. A failing step ends the
  // loop, and the check after it turns the partial list into an error.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    paths.push_back(it->path());
  }
  if (error) return fail("cannot list " + folder.string() + ": " + error.message());
  // Directory order is unspecified, hence the sort. Paths compare name by name, so "a" comes
  // before "a/b", and "a/b" before "a.txt".
  std::sort(paths.begin(), paths.end());
  return paths;
}

Status write_entry(publish::TarGzWriter& tar, const fs::path& path, const std::string& name) {
  struct stat info {};
  // lstat describes a link itself, so a link is stored as one even when its target is gone.
  if (lstat(path.c_str(), &info) != 0) return fail("cannot read " + path.string());
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) {
    return fail("not a file, folder or link: " + path.string());
  }
  using Kind = publish::TarEntry::Kind;
  const Kind kind = S_ISREG(info.st_mode)   ? Kind::file
                    : S_ISDIR(info.st_mode) ? Kind::directory
                                            : Kind::symlink;
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits: 0100755
  // becomes 0755.
  publish::TarEntry entry = owned_by_root(name, kind, info.st_mode & 07777, info.st_mtim);
  if (kind == Kind::symlink) entry.data = fs::read_symlink(path).string();
  if (kind != Kind::file) return tar.add(entry);
  // The header states the size before any content is written, so it comes from the lstat above.
  MORVELLA_TRY(tar.add_file_header(entry, info.st_size));
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and ends the loop, yet its bytes still count: 100000
    // bytes go out as 65536 and then 34464.
    MORVELLA_TRY(
        tar.append(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount()))));
  }
  if (in.bad()) return fail("cannot read " + path.string());
  return {};
}

// The application marker naming the release, and the helper's name for older releases, as
// entries of their own; they take the folder's time so that the same folder still gives the same
// bytes.
Status write_release_entries(publish::TarGzWriter& tar, const fs::path& folder,
                             const std::string& top_name,
                             const update::install::ReleaseIdentity& identity) {
  struct stat folder_info {};
  if (lstat(folder.c_str(), &folder_info) != 0) return fail("cannot read " + folder.string());
  const timespec time{folder_info.st_mtim.tv_sec, 0};
  publish::TarEntry marker =
      owned_by_root(top_name + "/" + std::string(update::install::kAppMarkerName),
                    publish::TarEntry::Kind::file, 0644, time);
  marker.data = update::install::write_app_marker(identity);
  MORVELLA_TRY(tar.add(marker));

  const std::string helper(update::helper::kHelperFileName);
  const std::string older(update::helper::kOlderHelperFileName);
  std::error_code error;
  // symlink_status looks at the names themselves, so a dangling link counts as present. A folder
  // that already has the older name gets it stored with the other paths, and adding it here too
  // would make a duplicate entry.
  if (!fs::exists(fs::symlink_status(folder / helper, error)) ||
      fs::exists(fs::symlink_status(folder / older, error))) {
    return {};
  }
  publish::TarEntry link =
      owned_by_root(top_name + "/" + older, publish::TarEntry::Kind::symlink, 0777, time);
  // The target is a bare file name, so the link resolves beside itself wherever the folder is
  // unpacked.
  link.data = helper;
  return tar.add(link);
}

struct ReadCloser {
  void operator()(archive* handle) const { archive_read_free(handle); }
};

std::string describe(const update::install::ReleaseIdentity& identity) {
  return identity.product + " " + to_string(identity.version) + " for " + identity.platform;
}

}  // namespace

// The first regular file with the marker's name directly below the top folder decides the result;
// entries after it are not read.
Status check_app_archive(const fs::path& archive_path,
                         const update::install::ReleaseIdentity& identity) {
  std::unique_ptr<archive, ReadCloser> handle(archive_read_new());
  archive_read_support_filter_gzip(handle.get());
  archive_read_support_format_tar(handle.get());
  if (archive_read_open_filename(handle.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return archive_failure(handle.get(), "cannot read " + archive_path.string());
  }
  const std::string marker_name(update::install::kAppMarkerName);
  archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  while ((status = archive_read_next_header(handle.get(), &entry)) == ARCHIVE_OK) {
    const auto below = update::install::path_below_top_directory(archive_entry_pathname(entry));
    // A folder, symbolic link or hard link of that name is passed over, since such an entry does
    // not carry the marker's text itself.
    if (!below || *below != marker_name || archive_entry_filetype(entry) != AE_IFREG ||
        archive_entry_hardlink(entry) != nullptr) {
      continue;
    }
    // One byte more than the limit lets an overlong marker arrive as overlong instead of being cut
    // to exactly the allowed size.
    std::string text(update::install::kMaxAppMarkerBytes + 1, '\0');
    const la_ssize_t got = archive_read_data(handle.get(), text.data(), text.size());
    if (got < 0) return archive_failure(handle.get(), "cannot read " + archive_path.string());
    text.resize(static_cast<std::size_t>(got));
    auto named = update::install::read_app_marker(text);
    if (!named) return fail(archive_path.string() + ": " + named.error().message);
    // Text that cannot be read failed above; here the marker either names no release or names a
    // different one.
    if (!*named || **named != identity) {
      return fail(archive_path.string() + ": its " + marker_name + " names " +
                  (*named ? describe(**named) : std::string("no release")) +
                  ", not the release published (" + describe(identity) +
                  "); make the archive with `morvella_release archive --version " +
                  to_string(identity.version) + " --platform " + identity.platform + "`");
    }
    return {};
  }
  // The loop stops on anything but a plain success, so a header warning also ends here as a
  // failure; only a clean end of archive means the marker is absent.
  if (status != ARCHIVE_EOF)
    return archive_failure(handle.get(), "cannot read " + archive_path.string());
  return fail(archive_path.string() + " has no " + marker_name +
              " file in its top folder: the updater would install it, and then refuse every "
              "later update of the application folder it made");
}

Status write_app_archive(const fs::path& folder, const std::string& top_name,
                         const fs::path& archive_path,
                         const update::install::ReleaseIdentity& identity) {
  if (!fs::is_directory(folder)) return fail("not a folder: " + folder.string());
  // Listing comes before the writer is opened, so a folder that cannot be listed fails without
  // touching the archive path.
  auto paths = MORVELLA_TRY(sorted_entries(folder));
  const fs::path marker = folder / std::string(update::install::kAppMarkerName);
  // The same folder gives the same bytes: no time stamp in the gzip header.
  auto tar = MORVELLA_TRY(publish::TarGzWriter::to_file(archive_path, {.gzip_timestamp = false}));
  MORVELLA_TRY(write_entry(tar, folder, top_name));
  MORVELLA_TRY(write_release_entries(tar, folder, top_name, identity));
  for (const auto& path : paths) {
    // The whole path is compared, so a file of the same name deeper in the tree is kept.
    if (path == marker) continue;  // the release's own marker is written above
    // With folder "/build/morvella" and top name "morvella", "/build/morvella/bin/app" is stored
    // as "morvella/bin/app".
    MORVELLA_TRY(
        write_entry(tar, path, top_name + "/" + path.lexically_relative(folder).generic_string()));
  }
  // Success is reported only once finishing the archive has succeeded too.
  MORVELLA_TRY(tar.finish());
  return {};
}

}  // namespace morvella::release
