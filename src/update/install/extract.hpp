#pragma once
// Unpacks an update archive (gzip-compressed tar with ustar, GNU or PAX headers) into a fresh
// extraction directory. The first component of every entry path is dropped, so the archive's
// top-level directory becomes the extraction directory itself; entries whose remaining path
// climbs with ".." are skipped. Nothing is ever written outside the extraction directory:
// before a directory is created or an entry written, the directory it goes into is resolved
// (symbolic links followed) and must lie inside the resolved extraction directory.
//
//   Status done = extract_archive(bytes, "/tmp/host_updated_appAb3xY9");
//   // "failed to unpack `App.app/Contents/Info.plist` into `/tmp/host_updated_appAb3xY9/...`"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella::update::install {

// The most one archive may unpack to, the same for the installing user and for the install helper:
//   - depth: path components below the extraction directory ("a/b/file" is 3 deep);
//   - entries: every entry of the archive, skipped ones too, and every directory made on the way
//     to one;
//   - bytes: the file sizes the entries declare, skipped ones too (their data is inflated all the
//     same), sparse files at their full size.
struct UnpackLimits {
  int max_depth = 64;
  std::size_t max_entries = 100'000;
  std::uint64_t max_bytes = std::uint64_t{2} << 30;
};
inline constexpr UnpackLimits kUnpackLimits{};

// An entry's path with its first component dropped ("App.app/a/b" → "a/b", "App.app/" → ""),
// or nothing when what remains contains a ".." component. Repeated separators and "."
// components are ignored; a leading "/" counts as the first component.
std::optional<std::string> path_below_top_directory(std::string_view stored_path);

// Unpacks `archive` into `directory`, which must exist. Fails with the gzip stream's text for a
// damaged stream (gzip_stream.hpp), the tar reader's for a damaged archive, the operating system's
// text when a missing directory cannot be created, "failed to unpack `{entry}` into `{dest}`"
// when an entry cannot be written, and "trying to unpack outside of destination path: {dir}"
// when an entry would land outside. Permission bits (low nine) and modification times are
// applied; owners and extended attributes are not. Device and FIFO entries are skipped. An
// archive past `limits` stops the unpacking at the entry that goes past them, with "the archive's
// folders nest deeper than {n} levels: `{entry}`", "the archive holds more than {n} entries" or
// "the archive unpacks to more than {n} bytes"; what was written stays for the caller to remove.
Status extract_archive(std::span<const std::uint8_t> archive,
                       const std::filesystem::path& directory,
                       const UnpackLimits& limits = kUnpackLimits);

}  // namespace morvella::update::install
