#include "update/install/replace.hpp"

#include <cerrno>

#include "os/file_status.hpp"
#include "os/rename.hpp"
#include "support/os_error.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAsideName = "current_app";

bool is_permission_error(int error_number) {
  return error_number == EACCES || error_number == EPERM;
}

bool something_at(const fs::path& path) { return os::link_status(path).has_value(); }

// 0 when it was done, else the error number.
int error_number_of(const Status& done) { return done ? 0 : done.error().os_error_number; }

// Move aside, then move in; the previous application goes back whenever the new one does not
// arrive, and stays in the backup when even that fails.
Result<Replacement> replace_by_renames(const fs::path& new_app, const fs::path& target,
                                       StagingDirectory& backup, RenameOperations& operations) {
  const fs::path aside = backup.path() / kAsideName;
  if (const int error = operations.rename(target, aside); error != 0) {
    if (is_permission_error(error)) return Replacement::PermissionDenied;
    return os_failure(error);
  }
  const auto put_back = [&](int error) -> Error {
    if (something_at(target)) remove_tree(target);
    if (operations.rename(aside, target) == 0) return os_failure(error);
    backup.keep();
    Error kept = os_failure(error);
    kept.message +=
        "; the previous application could not be put back and is kept in " + aside.string();
    return kept;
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
  return error_number_of(os::rename_exchange(a, b));
}

int RenameOperations::rename(const fs::path& from, const fs::path& to) {
  return error_number_of(os::rename_entry(from, to));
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
  if (os::is_exchange_unsupported(error)) {
    return replace_by_renames(new_app, target, backup, operations);
  }
  return os_failure(error);
}

Result<Replacement> replace_directory(const fs::path& new_app, const fs::path& target,
                                      StagingDirectory& backup) {
  RenameOperations operations;
  return replace_directory(new_app, target, backup, operations);
}

}  // namespace morvella::update::install
