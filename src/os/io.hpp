#pragma once
// Reading and writing through a descriptor, whole: interrupted calls are resumed, short reads
// and writes continued.
//
//   const std::string text = MORVELLA_TRY(os::read_file(path));
//   MORVELLA_TRY(os::write_all(file, text));

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::os {

// Fills `into`; fewer bytes (the count read) only at the end of the input.
Result<std::size_t> read_up_to(const Fd& file, std::span<std::uint8_t> into);
// What has arrived, at most `into.size()` bytes, waiting until something arrives or the input
// ends (0); fails with ETIMEDOUT when `deadline` passes first.
Result<std::size_t> read_some_before(const Fd& file, std::span<std::uint8_t> into,
                                     std::chrono::steady_clock::time_point deadline);
// Everything up to the end of the input.
Result<std::string> read_all(const Fd& file);
// The whole file at `path` (a link followed).
Result<std::string> read_file(const std::filesystem::path& path);
// The whole regular file at `path`, when it holds at most `limit` bytes, read in a bounded time
// whatever else is put there: nothing waits for a named pipe or a device, a link at `path` is
// refused (ELOOP), a folder fails with EISDIR and anything else that is not a regular file with
// "not a regular file", and a longer file fails with EFBIG without being read (also one that
// grows while it is read).
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit);

Status write_all(const Fd& file, std::string_view bytes);
// At `offset`, leaving the file position alone (pwrite).
Status write_all_at(const Fd& file, std::string_view bytes, off_t offset);
// Makes the file `size` bytes long: cut, or extended by a hole that reads as zeros.
Status set_size(const Fd& file, off_t size);

}  // namespace morvella::os
