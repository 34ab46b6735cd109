#include "os/io.hpp"

#include <unistd.h>

#include <cerrno>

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

Result<std::string> read_all(const Fd& file) {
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
  }
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const Fd file = MORVELLA_TRY(open_for_reading(path));
  return read_all(file);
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
    offset += written;
  }
  return {};
}

Status set_size(const Fd& file, off_t size) {
  if (::ftruncate(file.get(), size) != 0) return os_failure(errno);
  return {};
}

}  // namespace morvella::os
