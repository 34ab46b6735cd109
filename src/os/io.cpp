/*
 * Loops around read, write and poll until the whole job is done or fails. EINTR restarts a call,
 * and a partial transfer moves the remaining range forward by the count returned. The
 * read-everything functions share read_at_most(), which differs between them only in its limit.
 * The plain reads and writes work from the descriptor's current position, so a second read_all()
 * on one file continues where the first stopped.
 */
#include "os/io.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "os/file_status.hpp"
#include "os/open.hpp"
#include "support/os_error.hpp"

namespace morvella::os {

Result<std::size_t> read_up_to(const Fd& file, std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::read(file.get(), into.data() + got, into.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Result<std::size_t> read_some_before(const Fd& file, std::span<std::uint8_t> into,
                                     std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounded up so that 0.3 ms left becomes 1 and not 0, which would report a timeout before the
    // deadline has passed.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return os_failure(ETIMEDOUT);
    pollfd wanted{file.get(), POLLIN, 0};
    // The cap keeps the cast to int in range. A deadline 150 seconds away is waited for in rounds
    // of about 60, 60 and 30 seconds.
    const int ready =
        ::poll(&wanted, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0 && errno != EINTR) return os_failure(errno);
    if (ready <= 0) continue;
    const ssize_t n = ::read(file.get(), into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // EAGAIN can follow a ready poll on a non-blocking descriptor, when the bytes are gone by the
    // time of the read; the wait then resumes with the time left.
    if (errno != EINTR && errno != EAGAIN) return os_failure(errno);
  }
}

namespace {

// Everything up to the end of the input, failing with EFBIG once more than `limit` bytes came.
Result<std::string> read_at_most(const Fd& file, std::size_t limit) {
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // Tested after the append, so `text` can pass the limit by up to one buffer before the
    // failure. Exactly `limit` bytes still succeed.
    if (text.size() > limit) return os_failure(EFBIG);
  }
}

}  // namespace

Result<std::string> read_all(const Fd& file) {
  return read_at_most(file, std::numeric_limits<std::size_t>::max());
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const Fd file = MORVELLA_TRY(open_for_reading(path));
  return read_all(file);
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  const Fd file = MORVELLA_TRY(open_without_waiting(path));
  // Asked of the open descriptor, not the path, so the checks hold for the very file that is read
  // even if the path is replaced meanwhile.
  const FileStatus info = MORVELLA_TRY(status(file));
  if (info.is_directory()) return os_failure(EISDIR);
  if (!info.is_regular()) return fail("not a regular file");
  if (info.size < 0 || static_cast<std::uintmax_t>(info.size) > limit) return os_failure(EFBIG);
  return read_at_most(file, limit);  // it may have grown since
}

Status write_all(const Fd& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status write_all_at(const Fd& file, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(file.get(), bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // With 10 bytes for offset 100 and 4 written, the next round puts the other 6 at 104.
    offset += written;
  }
  return {};
}

Status set_size(const Fd& file, off_t size) {
  if (::ftruncate(file.get(), size) != 0) return os_failure(errno);
  return {};
}

}  // namespace morvella::os
