#include "update/install/replace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/os_error.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAsideName = "current_app";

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
// arrive, and stays in the backup when even that fails.
Result<Replacement> replace_by_renames(const fs::path& new_app, const fs::path& target,
                                       StagingDirectory& backup, RenameOperations& operations) {
  const fs::path aside = backup.path() / kAsideName;
  if (const int error = operations.rename(target, aside); error != 0) {
    if (is_permission_error(error)) return Replacement::PermissionDenied;
    return fail(os_error(error));
  }
  const auto put_back = [&](int error) -> Error {
    if (something_at(target)) remove_tree(target);
    if (operations.rename(aside, target) == 0) return fail(os_error(error));
    backup.keep();
    return fail(os_error(error) +
                "; the previous application could not be put back and is kept in " +
                aside.string());
  };
  if (something_at(target)) {
    // Something appeared at the install location between the two renames.
    remove_tree(target);
    if (something_at(target)) return put_back(EEXIST);
  }
  if (const int error = operations.rename(new_app, target); error != 0) return put_back(error);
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
                                      StagingDirectory& backup, RenameOperations& operations) {
  const int error = operations.exchange(new_app, target);
  if (error == 0) {
    // The extraction directory now holds the previous application; it joins the backup so that
    // both temporary directories keep their roles. Where it stays makes no difference: both go.
    operations.rename(new_app, backup.path() / kAsideName);
    return Replacement::Done;
  }
  if (is_permission_error(error)) return Replacement::PermissionDenied;
  if (exchange_unsupported(error)) return replace_by_renames(new_app, target, backup, operations);
  return fail(os_error(error));
}

Result<Replacement> replace_directory(const fs::path& new_app, const fs::path& target,
                                      StagingDirectory& backup) {
  RenameOperations operations;
  return replace_directory(new_app, target, backup, operations);
}

}  // namespace morvella::update::install
