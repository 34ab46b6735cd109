#include "update/helper/root_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/os_error.hpp"
#include "update/helper/unique_fd.hpp"

namespace morvella::update::helper {
namespace {

// An application is a few levels deep; a tree deeper than this is not one, and refusing it keeps
// the recursion's stack small.
constexpr int kMaxDepth = 256;

constexpr mode_t kKeptMode = 0777 & ~(S_IWGRP | S_IWOTH);

}  // namespace

Result<std::vector<std::string>> entry_names(int directory) {
  const int copy = ::dup(directory);
  if (copy < 0) return fail(os_error(errno));
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    const int error = errno;
    ::close(copy);
    return fail(os_error(error));
  }
  ::rewinddir(listing);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return fail(os_error(error));
  return names;
}

namespace {

Status own_and_restrict(int fd) {
  struct stat info {};
  if (::fchown(fd, 0, 0) != 0 || ::fstat(fd, &info) != 0 ||
      ::fchmod(fd, info.st_mode & kKeptMode) != 0) {
    return fail(os_error(errno));
  }
  return {};
}

Status make_root_owned_below(int directory, int depth) {
  if (depth > kMaxDepth) return fail("the new application's folders nest too deep");
  MORVELLA_TRY(own_and_restrict(directory));
  for (const std::string& name : MORVELLA_TRY(entry_names(directory))) {
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(os_error(errno));
    }
    if (S_ISLNK(info.st_mode)) {
      if (::fchownat(directory, name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(os_error(errno));
      }
    } else if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) {
      const int flags = S_ISDIR(info.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY;
      UniqueFd entry(::openat(directory, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
      if (!entry) return fail(os_error(errno));
      MORVELLA_TRY(S_ISDIR(info.st_mode) ? make_root_owned_below(entry.get(), depth + 1)
                                         : own_and_restrict(entry.get()));
    } else {
      return fail("the new application holds a device, FIFO or socket: " + name);
    }
  }
  return {};
}

void remove_below(int directory, const char* name, int depth) {
  if (::unlinkat(directory, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  if (depth > kMaxDepth) return;
  UniqueFd inner(::openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!inner) return;
  if (auto names = entry_names(inner.get())) {
    for (const std::string& entry : *names) remove_below(inner.get(), entry.c_str(), depth + 1);
  }
  ::unlinkat(directory, name, AT_REMOVEDIR);
}

}  // namespace

Status make_root_owned(int directory) { return make_root_owned_below(directory, 0); }

void remove_tree_at(int directory, const char* name) { remove_below(directory, name, 0); }

}  // namespace morvella::update::helper
