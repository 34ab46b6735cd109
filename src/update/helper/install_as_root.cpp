#include "update/helper/install_as_root.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "support/os_error.hpp"
#include "update/helper/root_tree.hpp"
#include "update/install/app_marker.hpp"
#include "update/install/extract.hpp"
#include "update/install/staging_directory.hpp"

namespace morvella::update::helper {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The new application's name inside the staging folder.
constexpr const char* kNewApp = "app";

bool is_staging_name(std::string_view name) {
  if (name.size() != kStagingPrefix.size() + install::kRandomSuffixLength ||
      !name.starts_with(kStagingPrefix)) {
    return false;
  }
  for (char c : name.substr(kStagingPrefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool same_directory(int parent, const std::string& name, int fd) {
  struct stat by_name {
  }, by_fd{};
  return ::fstatat(parent, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &by_fd) == 0 && by_name.st_dev == by_fd.st_dev &&
         by_name.st_ino == by_fd.st_ino;
}

// A staging folder of this run: created, opened and locked; removed with everything in it when
// it goes out of scope, whatever it holds by then.
class Staging {
 public:
  static Result<Staging> create(int parent) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = install::random_directory_name(kStagingPrefix);
      if (::mkdirat(parent, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return fail(os_error(errno));
      }
      UniqueFd fd(::openat(parent, name.c_str(), kDirectoryFlags));
      if (!fd) return fail(os_error(errno));
      while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return fail(os_error(errno));
      }
      // Another run clearing leftovers may have taken it for one before this run held its lock;
      // it is gone then, and another name is tried.
      if (same_directory(parent, name, fd.get())) {
        return Staging(parent, std::move(name), std::move(fd));
      }
    }
    return fail(os_error(EEXIST));
  }

  Staging(Staging&& other) noexcept = default;
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (fd_) remove_tree_at(parent_, name_.c_str());
  }

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }

 private:
  Staging(int parent, std::string name, UniqueFd fd)
      : parent_(parent), name_(std::move(name)), fd_(std::move(fd)) {}

  int parent_;
  std::string name_;
  UniqueFd fd_;  // holds the lock
};

Status flush_file_system(int fd) {
  if (::syncfs(fd) != 0) return fail(os_error(errno));
  return {};
}

}  // namespace

void remove_staging_leftovers(const InstallFolder& folder) {
  auto names = entry_names(folder.parent.get());
  if (!names) return;
  for (const std::string& name : *names) {
    struct stat info {};
    if (!is_staging_name(name) ||
        ::fstatat(folder.parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != 0) {
      continue;
    }
    UniqueFd staging(::openat(folder.parent.get(), name.c_str(), kDirectoryFlags));
    // A live run holds its staging folder's lock from creation to removal.
    if (!staging || ::flock(staging.get(), LOCK_EX | LOCK_NB) != 0) continue;
    remove_tree_at(folder.parent.get(), name.c_str());
  }
}

Status install_as_root(const InstallFolder& folder, std::span<const std::uint8_t> archive) {
  Staging staging = MORVELLA_TRY(Staging::create(folder.parent.get()));
  if (::mkdirat(staging.fd(), kNewApp, 0755) != 0) return fail(os_error(errno));
  // Only root can reach inside the staging folder, so its path names what this run created.
  MORVELLA_TRY(
      install::extract_archive(archive, folder.path.parent_path() / staging.name() / kNewApp));

  UniqueFd new_app(::openat(staging.fd(), kNewApp, kDirectoryFlags));
  if (!new_app) return fail(os_error(errno));
  MORVELLA_TRY(make_root_owned(new_app.get()));
  struct stat marker {};
  const std::string marker_name(install::kAppMarkerName);
  if (::fstatat(new_app.get(), marker_name.c_str(), &marker, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(marker.st_mode)) {
    return fail("the update is not an application: it has no " + marker_name);
  }
  // The new application must be on disk before it takes the old one's place: after a power cut
  // the install location would otherwise name files whose content was never written.
  MORVELLA_TRY(flush_file_system(new_app.get()));

  if (::renameat2(staging.fd(), kNewApp, folder.parent.get(), folder.name.c_str(),
                  RENAME_EXCHANGE) != 0) {
    return fail(os_error(errno));
  }
  // Done: the new application is in place. What follows cannot undo that. The modification time
  // tells desktops that the application changed; the parent's flush makes the swap last.
  ::utimensat(folder.parent.get(), folder.name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  ::fsync(folder.parent.get());
  return {};  // the staging folder, now holding the previous application, goes with `staging`
}

}  // namespace morvella::update::helper
