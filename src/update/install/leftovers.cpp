#include "update/install/leftovers.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "update/install/staging_directory.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

bool is_staging_name(const std::string& name) {
  for (std::string_view prefix : {kBackupPrefix, kExtractionPrefix}) {
    if (name.size() != prefix.size() + kRandomSuffixLength || !name.starts_with(prefix)) continue;
    bool random = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
      random = random && std::isalnum(static_cast<unsigned char>(name[i]));
    }
    if (random) return true;
  }
  return false;
}

}  // namespace

FolderLocks::FolderLocks(const std::vector<fs::path>& folders) {
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (const fs::path& folder : folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // The same folder twice would wait for its own lock.
    bool again = ::fstat(fd, &info) != 0;
    for (const auto& [dev, ino] : seen) again = again || (dev == info.st_dev && ino == info.st_ino);
    int locked = -1;
    if (!again) {
      while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
    }
    if (locked != 0) {
      ::close(fd);
      continue;
    }
    seen.emplace_back(info.st_dev, info.st_ino);
    fds_.push_back(fd);
    locked_.push_back(folder);
  }
}

FolderLocks::~FolderLocks() {
  for (int fd : fds_) ::close(fd);  // closing releases the lock
}

void remove_leftovers(const FolderLocks& locks, const fs::path& target) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(target, error))) return;
  for (const fs::path& folder : locks.locked()) {
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      struct stat info {};
      if (!is_staging_name(it->path().filename().string()) ||
          ::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
          info.st_uid != ::geteuid()) {
        continue;
      }
      remove_tree(it->path());
    }
  }
}

}  // namespace morvella::update::install
