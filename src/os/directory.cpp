/*
 * Lists, creates, links and removes folder entries, and resolves paths. Apart from `entry_names`
 * and `real_path`, each function is one system call whose result `call_outcome` turns into a
 * Status. Names given to the `_at` functions are looked up in the folder already open.
 */
#include "os/directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "os/call_outcome.hpp"
#include "support/os_error.hpp"

namespace morvella::os {

Result<std::vector<std::string>> entry_names(const Fd& directory) {
  // A duplicate shares its read offset with the caller's descriptor, so an earlier listing may
  // have left it at the end; hence the rewind below.
  Fd copy(::dup(directory.get()));
  if (!copy) return os_failure(errno);
  DIR* listing = ::fdopendir(copy.get());
  if (listing == nullptr) return os_failure(errno);
  // Released only after fdopendir succeeded: before that `copy` still has to close the descriptor,
  // afterwards closedir does, and keeping both would close it twice.
  copy.release();  // the listing owns it now
  ::rewinddir(listing);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    // readdir returns null both at the end and on failure, and only errno tells them apart, so
    // anything the loop body left there is cleared.
    errno = 0;
  }
  // Saved first because closedir may overwrite errno.
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return os_failure(error);
  return names;
}

Status make_directory(const std::filesystem::path& path, mode_t mode) {
  return call_outcome(::mkdir(path.c_str(), mode));
}

Status make_directory_at(const Fd& directory, const std::string& name, mode_t mode) {
  return call_outcome(::mkdirat(directory.get(), name.c_str(), mode));
}

Status remove_file(const std::filesystem::path& path) {
  return call_outcome(::unlink(path.c_str()));
}

Status remove_file_at(const Fd& directory, const std::string& name) {
  return call_outcome(::unlinkat(directory.get(), name.c_str(), 0));
}

Status remove_directory_at(const Fd& directory, const std::string& name) {
  // AT_REMOVEDIR makes unlinkat behave like rmdir, which refuses a folder that still has entries.
  return call_outcome(::unlinkat(directory.get(), name.c_str(), AT_REMOVEDIR));
}

Status make_symlink(const std::string& target, const std::filesystem::path& path) {
  return call_outcome(::symlink(target.c_str(), path.c_str()));
}

Status make_hard_link(const std::filesystem::path& source,
                      const std::filesystem::path& destination) {
  // Without AT_SYMLINK_FOLLOW: a link is linked itself, never what it points to.
  return call_outcome(::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), 0));
}

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return os_failure(errno);
  return std::filesystem::path(resolved);
}

}  // namespace morvella::os
