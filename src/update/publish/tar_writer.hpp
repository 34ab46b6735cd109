#pragma once
// Writes gzip-compressed tar archives with libarchive, entry by entry, to a file or into memory:
// the publisher's update archives, and the archives tests and benchmarks feed the installer
// (any entry, hostile ones too).
//
//   auto tar = MORVELLA_TRY(TarGzWriter::to_file("out/app.tar.gz", {.gzip_timestamp = false}));
//   MORVELLA_TRY(tar.add(directory_entry("Morvella.app/")));
//   MORVELLA_TRY(tar.add(file_entry("Morvella.app/VERSION", "1.2.0")));
//   MORVELLA_TRY(tar.finish());

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

struct archive;

namespace morvella::publish {

enum class TarFormat { ustar, gnu, pax };  // pax: POSIX pax, extended headers only where needed

struct TarEntry {
  enum class Kind { file, directory, symlink, hard_link };
  Kind kind = Kind::file;
  std::string path;
  std::string data;  // the content of a file, the target of a link (stored as given)
  mode_t mode = 0644;
  std::time_t mtime = 1'600'000'000;
  long mtime_nanoseconds = 0;
  std::int64_t uid = 0;
  std::int64_t gid = 0;
  std::string owner_name;  // empty: none stored
  std::string group_name;
};

TarEntry file_entry(std::string path, std::string content, mode_t mode = 0644);
TarEntry directory_entry(std::string path, mode_t mode = 0755);
TarEntry symlink_entry(std::string path, std::string target);
TarEntry hard_link_entry(std::string path, std::string target);

struct TarOptions {
  TarFormat format = TarFormat::pax;
  int gzip_level = -1;         // -1: gzip's default
  bool gzip_timestamp = true;  // false: the same entries always give the same bytes
  bool pad_last_block = true;  // pad the tar stream to a whole 10 KiB record, as tar does
};

class TarGzWriter {
 public:
  static Result<TarGzWriter> to_file(const std::filesystem::path& path, TarOptions options = {});
  // Appends the archive's bytes to `*out`, which must outlive the writer.
  static Result<TarGzWriter> to_memory(std::vector<std::uint8_t>* out, TarOptions options = {});
  TarGzWriter(TarGzWriter&&) noexcept;
  TarGzWriter& operator=(TarGzWriter&&) noexcept;
  ~TarGzWriter();

  // A whole entry, a file's content included.
  Status add(const TarEntry& entry);
  // A file whose `size` bytes follow through append() (large files, read in pieces); the
  // entry's own data is not written.
  Status add_file_header(const TarEntry& entry, std::int64_t size);
  Status append(std::string_view bytes);
  // Ends the archive; nothing is complete before.
  Status finish();

 private:
  struct Closer {
    void operator()(archive* handle) const;
  };
  TarGzWriter(std::unique_ptr<archive, Closer> handle, std::string name);
  static Result<TarGzWriter> open(TarOptions options, std::string name,
                                  const std::function<int(archive*)>& open_output);
  Status header(const TarEntry& entry, std::int64_t size);
  Error failure(const std::string& what) const;

  std::unique_ptr<archive, Closer> handle_;
  std::string name_;
};

// A whole archive in memory, for fixtures; fails only on a libarchive refusal.
Result<std::vector<std::uint8_t>> write_tar_gz(const std::vector<TarEntry>& entries,
                                               TarOptions options = {});

}  // namespace morvella::publish
