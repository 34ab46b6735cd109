/*
 * Turns entry descriptions into a gzip-compressed tar through one libarchive write handle. open()
 * configures the handle and attaches an output, either a file or a caller's vector. header() then
 * maps an entry to libarchive's form, and a file's content follows through append(). finish() has
 * to come last, since closing the handle flushes what is buffered and writes the archive's end.
 * Libarchive failures become errors built from the text stored in the handle.
 */
#include "update/publish/tar_writer.hpp"

#include <archive.h>
#include <archive_entry.h>

namespace morvella::publish {
namespace {

struct EntryFree {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

int libarchive_format(TarFormat format) {
  switch (format) {
    case TarFormat::ustar:
      return ARCHIVE_FORMAT_TAR_USTAR;
    case TarFormat::gnu:
      return ARCHIVE_FORMAT_TAR_GNUTAR;
    case TarFormat::pax:
      return ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
  }
  // Reached only for a value outside the enumerators, which then gets pax.
  return ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
}

// Libarchive's write callback, where `out` is the vector passed to archive_write_open. Returning
// the full size reports that every byte was taken.
la_ssize_t append_to_vector(archive*, void* out, const void* data, size_t size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

namespace {

TarEntry entry_of(TarEntry::Kind kind, std::string path, std::string data, mode_t mode) {
  TarEntry entry;
  entry.kind = kind;
  entry.path = std::move(path);
  entry.data = std::move(data);
  entry.mode = mode;
  return entry;
}

}  // namespace

TarEntry file_entry(std::string path, std::string content, mode_t mode) {
  return entry_of(TarEntry::Kind::file, std::move(path), std::move(content), mode);
}
TarEntry directory_entry(std::string path, mode_t mode) {
  return entry_of(TarEntry::Kind::directory, std::move(path), {}, mode);
}
// The target travels in `data`; header() stores it as the link name and add() does not write it as
// content.
TarEntry symlink_entry(std::string path, std::string target) {
  return entry_of(TarEntry::Kind::symlink, std::move(path), std::move(target), 0777);
}
TarEntry hard_link_entry(std::string path, std::string target) {
  return entry_of(TarEntry::Kind::hard_link, std::move(path), std::move(target), 0644);
}

// archive_write_free also closes a handle that is still open, but its result is dropped here, so
// an error while closing is reported only through finish().
void TarGzWriter::Closer::operator()(archive* handle) const { archive_write_free(handle); }

TarGzWriter::TarGzWriter(std::unique_ptr<archive, Closer> handle, std::string name)
    : handle_(std::move(handle)), name_(std::move(name)) {}
TarGzWriter::TarGzWriter(TarGzWriter&&) noexcept = default;
TarGzWriter& TarGzWriter::operator=(TarGzWriter&&) noexcept = default;
TarGzWriter::~TarGzWriter() = default;

// The message belongs to the handle, so it is copied into the error while the writer still owns
// that handle. Null means libarchive recorded no text.
Error TarGzWriter::failure(const std::string& what) const {
  const char* text = archive_error_string(handle_.get());
  return fail(what + ": " + (text != nullptr ? text : "unknown archive error"));
}

Result<TarGzWriter> TarGzWriter::open(TarOptions options, std::string name,
                                      const std::function<int(archive*)>& open_output) {
  TarGzWriter writer(std::unique_ptr<archive, Closer>(archive_write_new()), std::move(name));
  archive* handle = writer.handle_.get();
  const std::string level = std::to_string(options.gzip_level);
  // The order matters: gzip options need the filter added first, and the output is opened last,
  // once the settings are in place. The chain stops at the first refusal, whose message failure()
  // then reads. A negative gzip_level skips the level call and leaves the default.
  if (archive_write_set_format(handle, libarchive_format(options.format)) != ARCHIVE_OK ||
      archive_write_add_filter_gzip(handle) != ARCHIVE_OK ||
      (options.gzip_level >= 0 &&
       archive_write_set_filter_option(handle, "gzip", "compression-level", level.c_str()) !=
           ARCHIVE_OK) ||
      (!options.gzip_timestamp &&
       archive_write_set_filter_option(handle, "gzip", "timestamp", nullptr) != ARCHIVE_OK) ||
      (!options.pad_last_block && archive_write_set_bytes_in_last_block(handle, 1) != ARCHIVE_OK) ||
      open_output(handle) != ARCHIVE_OK) {
    return writer.failure("cannot create " + writer.name_);
  }
  return writer;
}

Result<TarGzWriter> TarGzWriter::to_file(const std::filesystem::path& path, TarOptions options) {
  return open(options, path.string(),
              [&](archive* handle) { return archive_write_open_filename(handle, path.c_str()); });
}

// Libarchive keeps the raw `out` pointer, not the writer's address, so the writer can be moved but
// the vector object must stay where it is.
Result<TarGzWriter> TarGzWriter::to_memory(std::vector<std::uint8_t>* out, TarOptions options) {
  return open(options, "the archive in memory", [&](archive* handle) {
    return archive_write_open(handle, out, nullptr, append_to_vector, nullptr);
  });
}

// `size` is used for regular files only; tar stores the length ahead of the content, so it must be
// known here.
Status TarGzWriter::header(const TarEntry& e, std::int64_t size) {
  std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), e.path.c_str());
  archive_entry_set_mtime(entry.get(), e.mtime, e.mtime_nanoseconds);
  archive_entry_set_perm(entry.get(), e.mode);
  archive_entry_set_uid(entry.get(), e.uid);
  archive_entry_set_gid(entry.get(), e.gid);
  if (!e.owner_name.empty()) archive_entry_set_uname(entry.get(), e.owner_name.c_str());
  if (!e.group_name.empty()) archive_entry_set_gname(entry.get(), e.group_name.c_str());
  switch (e.kind) {
    case TarEntry::Kind::file:
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
      break;
    case TarEntry::Kind::directory:
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
      break;
    case TarEntry::Kind::symlink:
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), e.data.c_str());
      break;
    case TarEntry::Kind::hard_link:
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_hardlink(entry.get(), e.data.c_str());
      break;
  }
  // A warning (a name that only a pax header can hold in full) still writes the entry.
  if (archive_write_header(handle_.get(), entry.get()) < ARCHIVE_WARN) {
    // Libarchive's codes fall with severity: ARCHIVE_WARN (-20) passes, while ARCHIVE_FAILED (-25)
    // and ARCHIVE_FATAL (-30) end up here.
    return failure("cannot add " + e.path);
  }
  return {};
}

// A file holding "1.2.0" gets a header with size 5 and then its 5 bytes; the other kinds are
// complete after the header.
Status TarGzWriter::add(const TarEntry& entry) {
  const bool file = entry.kind == TarEntry::Kind::file;
  MORVELLA_TRY(header(entry, file ? static_cast<std::int64_t>(entry.data.size()) : 0));
  return file ? append(entry.data) : Status{};
}

// Works on a copy whose kind is forced to file, keeping the path, mode and owner. The appended
// pieces must total `size`: libarchive cuts off bytes beyond it and fills a shortfall with zeros.
Status TarGzWriter::add_file_header(const TarEntry& entry, std::int64_t size) {
  TarEntry file = entry;
  file.kind = TarEntry::Kind::file;
  return header(file, size);
}

Status TarGzWriter::append(std::string_view bytes) {
  if (!bytes.empty() && archive_write_data(handle_.get(), bytes.data(), bytes.size()) < 0) {
    return failure("cannot write to " + name_);
  }
  return {};
}

Status TarGzWriter::finish() {
  if (archive_write_close(handle_.get()) != ARCHIVE_OK) return failure("cannot finish " + name_);
  return {};
}

Result<std::vector<std::uint8_t>> write_tar_gz(const std::vector<TarEntry>& entries,
                                               TarOptions options) {
  // Declared before the writer so that it is destroyed after it: when an entry fails, the writer's
  // destructor may still flush into this vector.
  std::vector<std::uint8_t> bytes;
  TarGzWriter writer = MORVELLA_TRY(TarGzWriter::to_memory(&bytes, options));
  for (const TarEntry& entry : entries) MORVELLA_TRY(writer.add(entry));
  MORVELLA_TRY(writer.finish());
  return bytes;
}

}  // namespace morvella::publish
