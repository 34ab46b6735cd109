#include "update/helper/install_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/os_error.hpp"
#include "update/install/app_marker.hpp"

namespace morvella::update::helper {
namespace {

namespace fs = std::filesystem;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Status only_root_may_change(int directory, const fs::path& path) {
  struct stat info {};
  if (::fstat(directory, &info) != 0) return fail(os_error(errno));
  if (info.st_uid != 0) {
    return fail(path.string() + " is not owned by root, so it could change under the helper");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    return fail(path.string() + " may be written by others, so it could change under the helper");
  }
  return {};
}

}  // namespace

Result<InstallFolder> open_install_folder(const fs::path& executable) {
  const fs::path folder_path = executable.parent_path();
  if (!executable.is_absolute() || !folder_path.has_relative_path()) {
    return fail("the helper does not lie in an application folder: " + executable.string());
  }
  InstallFolder found;
  found.path = folder_path;
  found.name = folder_path.filename().string();

  fs::path at = "/";
  UniqueFd current(::open("/", kDirectoryFlags));
  if (!current) return fail(os_error(errno));
  MORVELLA_TRY(only_root_may_change(current.get(), at));
  for (const fs::path& component : folder_path.parent_path().relative_path()) {
    at /= component;
    UniqueFd next(::openat(current.get(), component.c_str(), kDirectoryFlags));
    if (!next) return fail(at.string() + ": " + os_error(errno));
    MORVELLA_TRY(only_root_may_change(next.get(), at));
    current = std::move(next);
  }
  found.parent = std::move(current);

  found.folder = UniqueFd(::openat(found.parent.get(), found.name.c_str(), kDirectoryFlags));
  if (!found.folder) return fail(folder_path.string() + ": " + os_error(errno));
  struct stat marker {};
  const std::string marker_name(install::kAppMarkerName);
  if (::fstatat(found.folder.get(), marker_name.c_str(), &marker, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(marker.st_mode)) {
    return fail(folder_path.string() + " is not an installed application: it has no " +
                marker_name);
  }
  return found;
}

}  // namespace morvella::update::helper
