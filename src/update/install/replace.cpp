#include "update/install/replace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/os_error.hpp"
#include "update/install/staging_directory.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

bool is_permission_error(int error_number) {
  return error_number == EACCES || error_number == EPERM;
}

// The file system or kernel cannot swap two directories in one step.
bool exchange_unsupported(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS || error_number == EOPNOTSUPP ||
         error_number == ENOTSUP;
}

bool something_at(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Move aside, then move in; the previous application goes back whenever the new one does not
// arrive.
Result<Replacement> replace_by_renames(const fs::path& new_app, const fs::path& target,
                                       const fs::path& aside, RenameOperations& operations) {
  if (const int error = operations.rename(target, aside); error != 0) {
    if (is_permission_error(error)) return Replacement::PermissionDenied;
    return fail(os_error(error));
  }
  const auto put_back = [&] {
    if (something_at(target)) remove_tree(target);
    operations.rename(aside, target);
  };
  if (something_at(target)) {
    // Something appeared at the install location between the two renames.
    remove_tree(target);
    if (something_at(target)) {
      put_back();
      return fail(os_error(EEXIST));
    }
  }
  if (const int error = operations.rename(new_app, target); error != 0) {
    put_back();
    return fail(os_error(error));
  }
  return Replacement::Done;
}

}  // namespace

int RenameOperations::exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int RenameOperations::rename(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Result<Replacement> replace_directory(const fs::path& new_app, const fs::path& target,
                                      const fs::path& backup_directory,
                                      RenameOperations& operations) {
  const fs::path aside = backup_directory / "current_app";
  const int error = operations.exchange(new_app, target);
  if (error == 0) {
    // The extraction directory now holds the previous application; it joins the backup so that
    // both temporary directories keep their roles. Where it stays makes no difference: both go.
    operations.rename(new_app, aside);
    return Replacement::Done;
  }
  if (is_permission_error(error)) return Replacement::PermissionDenied;
  if (exchange_unsupported(error)) return replace_by_renames(new_app, target, aside, operations);
  return fail(os_error(error));
}

Result<Replacement> replace_directory(const fs::path& new_app, const fs::path& target,
                                      const fs::path& backup_directory) {
  RenameOperations operations;
  return replace_directory(new_app, target, backup_directory, operations);
}

}  // namespace morvella::update::install
