#include "update/install/extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>
#include <vector>

#include "os/attributes.hpp"
#include "os/directory.hpp"
#include "os/file_status.hpp"
#include "os/io.hpp"
#include "os/open.hpp"
#include "support/os_error.hpp"
#include "update/install/gzip_stream.hpp"
#include "update/install/staging_directory.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

struct ArchiveReadFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

std::string reader_text(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "Damaged tar archive";
}

std::string entry_path(archive_entry* entry) {
  // The UTF-8 form when the archive records one (PAX); otherwise the stored bytes.
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  if (const char* raw = archive_entry_pathname(entry)) return raw;
  return {};
}

std::string hardlink_path(archive_entry* entry) {
  if (const char* utf8 = archive_entry_hardlink_utf8(entry)) return utf8;
  if (const char* raw = archive_entry_hardlink(entry)) return raw;
  return {};
}

std::string symlink_target(archive_entry* entry) {
  if (const char* utf8 = archive_entry_symlink_utf8(entry)) return utf8;
  if (const char* raw = archive_entry_symlink(entry)) return raw;
  return {};
}

timespec stored_mtime(archive_entry* entry) {
  if (!archive_entry_mtime_is_set(entry)) return timespec{0, UTIME_OMIT};
  return timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
}

// Removes whatever is at `path` (a directory with its content), never following a link.
void remove_existing(const fs::path& path) {
  const auto info = os::link_status(path);
  if (!info) return;
  if (info->is_directory()) {
    remove_tree(path);
  } else {
    (void)os::remove_file(path);
  }
}

// The reader's statuses that let the extraction go on: ARCHIVE_RETRY (a damaged header it could
// skip over) counts as damage, and so do FAILED and FATAL.
bool went_on(int status) { return status == ARCHIVE_OK || status == ARCHIVE_WARN; }

// Why writing one entry stopped: the archive itself (its reader's text) or the file system.
enum class Stop { Reader, Write };

class Extractor {
 public:
  Extractor(archive* reader, GzipStream& stream, fs::path root, const UnpackLimits& limits)
      : reader_(reader), stream_(stream), root_(std::move(root)), limits_(limits) {}

  Status run() {
    resolved_root_ = MORVELLA_TRY(os::real_path(root_)).string();
    inside_.insert(root_.native());

    for (;;) {
      archive_entry* entry = nullptr;
      const int status = archive_read_next_header(reader_, &entry);
      if (status == ARCHIVE_EOF) break;
      if (!went_on(status)) return reader_failure();
      MORVELLA_TRY(count_entry());
      MORVELLA_TRY(count_bytes(entry));
      MORVELLA_TRY(unpack(entry));
    }
    return apply_directory_attributes();
  }

 private:
  struct DeferredDirectory {
    fs::path path;
    std::string stored_path;
    mode_t mode;
    timespec mtime;
  };

  Status unpack(archive_entry* entry) {
    const std::string stored = entry_path(entry);
    const std::optional<std::string> rest = path_below_top_directory(stored);
    // What is not read of an entry's data is skipped by the next header's read.
    if (!rest) return {};
    if (depth_of(*rest) > limits_.max_depth) {
      return fail("the archive's folders nest deeper than " + std::to_string(limits_.max_depth) +
                  " levels: `" + stored + "`");
    }
    const fs::path destination = rest->empty() ? root_ : root_ / *rest;

    if (!rest->empty()) MORVELLA_TRY(create_parents(*rest));
    MORVELLA_TRY(check_inside(destination.parent_path(), rest->empty()));

    Stop stop = Stop::Write;
    if (write(entry, destination, stop)) return {};
    if (stop == Stop::Reader) return reader_failure();
    if (refused_outside_) return fail(outside_text());
    return fail("failed to unpack `" + stored + "` into `" + destination.string() + "`");
  }

  Status count_entry() {
    if (++entries_ <= limits_.max_entries) return {};
    return fail("the archive holds more than " + std::to_string(limits_.max_entries) + " entries");
  }

  Status count_bytes(archive_entry* entry) {
    const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    const std::uint64_t declared = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    if (declared <= limits_.max_bytes && bytes_ <= limits_.max_bytes - declared) {
      bytes_ += declared;
      return {};
    }
    return fail("the archive unpacks to more than " + std::to_string(limits_.max_bytes) + " bytes");
  }

  // Path components of a path as path_below_top_directory writes it.
  static int depth_of(std::string_view rest) {
    if (rest.empty()) return 0;
    return 1 + static_cast<int>(std::count(rest.begin(), rest.end(), '/'));
  }

  // The tar reader gave up. Garbage from a damaged gzip stream often reaches it before the
  // damage is certain, so the rest of the stream is read: its text names the cause when it has
  // one.
  Error reader_failure() {
    const std::string tar_text = reader_text(reader_);
    if (!stream_.finish()) return *stream_.failure();
    return fail(tar_text);
  }

  std::string outside_text() const {
    return "trying to unpack outside of destination path: " + resolved_root_;
  }

  // `directory` (which exists), with links resolved, must be the extraction directory or lie
  // below it. Directories already seen to be inside are remembered until an entry that can
  // redirect a path (a link) is written.
  Status check_inside(const fs::path& directory, bool is_root_itself = false) {
    if (is_root_itself || inside_.contains(directory.native())) return {};
    const std::string resolved = MORVELLA_TRY(os::real_path(directory)).string();
    const std::string_view path(resolved);
    const bool inside = path == resolved_root_ ||
                        (path.starts_with(resolved_root_) && path[resolved_root_.size()] == '/');
    if (!inside) return fail(outside_text());
    inside_.insert(directory.native());
    return {};
  }

  // Creates the missing directories above `rest`, outermost first, each only after the
  // directory it goes into has been checked.
  Status create_parents(const std::string& rest) {
    const fs::path parent = (root_ / rest).parent_path();
    if (inside_.contains(parent.native())) return {};
    fs::path at = root_;
    const fs::path relative_parent = fs::path(rest).parent_path();
    for (const fs::path& component : relative_parent) {
      fs::path next = at / component;
      if (const auto info = os::followed_status(next); !info || !info->is_directory()) {
        MORVELLA_TRY(check_inside(at));
        MORVELLA_TRY(count_entry());
        MORVELLA_TRY(os::make_directory(next, 0777));
      }
      at = std::move(next);
    }
    return {};
  }

  bool write(archive_entry* entry, const fs::path& destination, Stop& stop) {
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_hardlink_utf8(entry)) {
      return write_hard_link(entry, destination);
    }
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR:
        return write_directory(entry, destination);
      case AE_IFREG:
        return write_file(entry, destination, stop);
      case AE_IFLNK:
        return write_symlink(entry, destination);
      default:
        // Devices, FIFOs and sockets have no place in an application.
        return true;
    }
  }

  bool write_directory(archive_entry* entry, const fs::path& destination) {
    if (destination != root_) {
      if (const Status made = os::make_directory(destination, 0777); !made) {
        if (made.error().os_error_number != EEXIST) return false;
        const auto info = os::link_status(destination);
        if (!info) return false;
        if (!info->is_directory()) {
          remove_existing(destination);
          if (!os::make_directory(destination, 0777)) return false;
        }
      }
    }
    // Applied at the end: a read-only mode would refuse the entries that go inside, and every
    // entry written inside would move the modification time again.
    directories_.push_back(
        {destination, entry_path(entry), archive_entry_perm(entry) & 0777, stored_mtime(entry)});
    return true;
  }

  bool write_file(archive_entry* entry, const fs::path& destination, Stop& stop) {
    if (destination == root_) return false;  // the extraction directory cannot become a file
    auto created = os::create_new_file(destination, 0600);
    if (!created && created.error().os_error_number == EEXIST) {
      remove_existing(destination);
      created = os::create_new_file(destination, 0600);
    }
    if (!created) return false;
    os::Fd file = std::move(*created);

    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t end = 0;
    bool sparse = false;
    for (;;) {
      const int status = archive_read_data_block(reader_, &block, &size, &offset);
      if (status == ARCHIVE_EOF) break;
      if (!went_on(status)) {
        stop = Stop::Reader;
        return false;
      }
      if (offset != end) sparse = true;
      const std::string_view bytes(static_cast<const char*>(block), size);
      if (!(sparse ? os::write_all_at(file, bytes, offset) : os::write_all(file, bytes))) {
        return false;
      }
      end = offset + static_cast<la_int64_t>(size);
    }
    // A sparse file's last hole is not a block of its own.
    const la_int64_t full_size = archive_entry_size(entry);
    if (sparse && full_size > end && !os::set_size(file, full_size)) return false;
    if (!os::change_mode(file, archive_entry_perm(entry) & 0777)) return false;
    if (!os::set_modification_time(file, stored_mtime(entry))) return false;
    // Closed now so that a failing close (a full disk can surface here) is seen.
    return file.close().has_value();
  }

  bool write_symlink(archive_entry* entry, const fs::path& destination) {
    if (destination == root_) return false;
    remove_existing(destination);
    inside_.clear();  // a path through the new link may now lead elsewhere
    if (!os::make_symlink(symlink_target(entry), destination)) return false;
    // Links keep no permissions of their own; a file system without link times is no failure.
    (void)os::set_link_modification_time(destination, stored_mtime(entry));
    return true;
  }

  bool write_hard_link(archive_entry* entry, const fs::path& destination) {
    if (destination == root_) return false;
    // The link names another entry by its stored path, so its first component goes too; a
    // ".." in what remains is left for the check below to judge.
    const std::string stored = hardlink_path(entry);
    std::optional<std::string> rest = path_below_top_directory(stored);
    if (!rest) rest = path_without_first_component_unchecked(stored);
    const fs::path source = root_ / *rest;
    if (const Status inside = check_inside(source.parent_path()); !inside) {
      refused_outside_ = inside.error().message == outside_text();
      return false;
    }
    remove_existing(destination);
    inside_.clear();  // the source may be a link, and the new name is one too then
    // A link is linked itself, never what it points to.
    return os::make_hard_link(source, destination).has_value();
  }

  static std::string path_without_first_component_unchecked(std::string_view stored) {
    const size_t slash = stored.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(stored.substr(slash + 1));
  }

  // Permission bits and times of the directories, innermost last-written first. A directory
  // that a later entry replaced (by a file or a link) is left alone.
  Status apply_directory_attributes() {
    for (auto it = directories_.rbegin(); it != directories_.rend(); ++it) {
      const auto resolved = os::real_path(it->path);
      if (!resolved) continue;
      const fs::path relative = it->path.lexically_relative(root_);
      const fs::path expected =
          relative == "." ? fs::path(resolved_root_) : fs::path(resolved_root_) / relative;
      if (*resolved != expected) continue;
      const auto directory = os::open_directory(it->path);
      if (!directory) continue;
      if (!os::change_mode(*directory, it->mode) ||
          !os::set_modification_time(*directory, it->mtime)) {
        return fail("failed to unpack `" + it->stored_path + "` into `" + it->path.string() + "`");
      }
    }
    return {};
  }

  archive* reader_;
  GzipStream& stream_;
  fs::path root_;
  const UnpackLimits& limits_;
  std::size_t entries_ = 0;
  std::uint64_t bytes_ = 0;
  std::string resolved_root_;
  std::unordered_set<std::string> inside_;
  std::vector<DeferredDirectory> directories_;
  bool refused_outside_ = false;
};

}  // namespace

std::optional<std::string> path_below_top_directory(std::string_view stored_path) {
  std::vector<std::string_view> components;
  if (stored_path.starts_with('/')) components.push_back("/");
  size_t start = 0;
  while (start <= stored_path.size()) {
    size_t end = stored_path.find('/', start);
    if (end == std::string_view::npos) end = stored_path.size();
    const std::string_view part = stored_path.substr(start, end - start);
    // "." counts only where it starts the path ("./App.app/..."), as the top component.
    if (!part.empty() && (part != "." || (start == 0 && components.empty()))) {
      components.push_back(part);
    }
    start = end + 1;
  }
  std::string rest;
  for (size_t i = 1; i < components.size(); ++i) {
    if (components[i] == "..") return std::nullopt;
    if (!rest.empty()) rest += '/';
    rest += components[i];
  }
  return rest;
}

namespace {

// libarchive's read callback: the tar reader takes the inflated stream piece by piece.
la_ssize_t read_inflated(archive* reader, void* stream, const void** buffer) {
  auto piece = static_cast<GzipStream*>(stream)->next();
  if (!piece) {
    archive_set_error(reader, EIO, "%s", piece.error().message.c_str());
    return -1;
  }
  *buffer = piece->data();
  return static_cast<la_ssize_t>(piece->size());
}

}  // namespace

Status extract_archive(std::span<const std::uint8_t> bytes, const fs::path& directory,
                       const UnpackLimits& limits) {
  GzipStream stream(bytes);
  if (stream.failure()) return *stream.failure();
  ArchiveReader reader(archive_read_new());
  if (!reader) return os_failure(ENOMEM);
  archive_read_support_format_tar(reader.get());
  Status done = [&]() -> Status {
    if (archive_read_open(reader.get(), &stream, nullptr, read_inflated, nullptr) != ARCHIVE_OK) {
      const std::string tar_text = reader_text(reader.get());
      if (!stream.finish()) return *stream.failure();
      return fail(tar_text);
    }
    MORVELLA_TRY(Extractor(reader.get(), stream, directory, limits).run());
    // The tar reader stops at the archive's end blocks; the gzip checksum comes after them.
    return stream.finish();
  }();
  return done;
}

}  // namespace morvella::update::install
