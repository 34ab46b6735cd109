/*
 * Flushes pending writes with fsync or syncfs and reports a failed call as a failed Status. The
 * path versions open the folder first and hand its descriptor to the Fd versions.
 */
#include "os/sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.hpp"

namespace morvella::os {
namespace {

// O_DIRECTORY makes the open fail on anything but a folder.
Result<Fd> open_followed_directory(const std::filesystem::path& path) {
  Fd directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return os_failure(errno);
  return directory;
}

}  // namespace

Status sync(const Fd& file) {
  if (::fsync(file.get()) != 0) return os_failure(errno);
  return {};
}

Status sync_file_system(const Fd& file) {
  if (::syncfs(file.get()) != 0) return os_failure(errno);
  return {};
}

Status sync_file_system(const std::filesystem::path& directory) {
  return sync_file_system(MORVELLA_TRY(open_followed_directory(directory)));
}

Status sync_directory(const std::filesystem::path& directory) {
  return sync(MORVELLA_TRY(open_followed_directory(directory)));
}

}  // namespace morvella::os
