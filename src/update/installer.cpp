#include "update/installer.hpp"

#include <cerrno>

#include "os/file_status.hpp"
#include "os/process.hpp"
#include "os/sync.hpp"
#include "platform/directories/app_directories.hpp"
#include "support/mutex.hpp"
#include "update/helper/helper_input.hpp"
#include "update/helper/install_helper.hpp"
#include "update/helper/release_identity.hpp"
#include "update/helper/update_kind.hpp"
#include "update/install/app_marker.hpp"
#include "update/install/extract.hpp"
#include "update/install/install_lock.hpp"
#include "update/install/leftovers.hpp"
#include "update/install/replace.hpp"
#include "update/install/staging_directory.hpp"
#include "update/update_error.hpp"

namespace morvella::update {
namespace {

namespace fs = std::filesystem;
using install::StagingDirectory;

struct Staging {
  StagingDirectory backup;
  StagingDirectory extraction;
  // The install location's folder refused a directory of ours: only the privileged route can
  // replace the application.
  bool install_folder_refused;
};

bool same_file_system(const fs::path& a, const fs::path& b) {
  const auto first = os::followed_status(a);
  const auto second = os::followed_status(b);
  return !first || !second || first->device == second->device;
}

// The backup and extraction directories, in the temporary directory when the install location
// can be renamed from there, otherwise beside the install location (a temporary directory on
// another file system, such as a tmpfs /tmp, cannot take part in a rename).
Result<Staging> create_staging(const fs::path& target) {
  const fs::path temp = fs::absolute(platform::temp_directory());
  const fs::path folder = target.parent_path();
  bool refused = false;
  if (!same_file_system(temp, folder)) {
    auto beside = StagingDirectory::create(folder, install::kBackupPrefix);
    if (beside) {
      auto extraction = MORVELLA_TRY(StagingDirectory::create(folder, install::kExtractionPrefix));
      return Staging{std::move(*beside), std::move(extraction), false};
    }
    const int error = beside.error().os_error_number;
    if (error != EACCES && error != EPERM) return beside.error();
    refused = true;
  }
  auto backup = MORVELLA_TRY(StagingDirectory::create(temp, install::kBackupPrefix));
  auto extraction = MORVELLA_TRY(StagingDirectory::create(temp, install::kExtractionPrefix));
  return Staging{std::move(backup), std::move(extraction), refused};
}

// Refreshes the application's modification date; the outcome does not matter.
void touch(const fs::path& target) { (void)os::run_and_wait({"touch", target.string()}); }

// The install helper shipped inside the application installs the update as root, from the bytes
// and signature handed over on its standard input: it checks the signature itself and works
// where only root can reach, so nothing this user could change on the way is installed.
//
// With `older`, the helper runs under its name for older releases, which pkexec reaches only under
// the polkit action for installing an older release.
Status install_through_helper(std::span<const std::uint8_t> update, const fs::path& target,
                              native::PrivilegedRunner& runner, std::string_view signature,
                              bool older) {
  const fs::path helper_program =
      target / std::string(older ? helper::kOlderHelperFileName : helper::kHelperFileName);
  if (signature.empty() || !os::may_execute(helper_program)) {
    return fail(std::string(texts::kMoveIntoPlaceFailed));
  }
  const helper::HelperInput input(update, signature);
  if (!runner.run({helper_program.string()}, input.pieces())) {
    return fail(std::string(texts::kMoveIntoPlaceFailed));
  }
  return {};
}

Status install_serialised(std::span<const std::uint8_t> archive, const fs::path& target,
                          native::PrivilegedRunner& runner, std::string_view signature,
                          bool older) {
  // A package is the package manager's to install, as root, whoever may write the folder.
  if (helper::is_debian_package(archive)) {
    return install_through_helper(archive, target, runner, signature, older);
  }
  Staging staging = MORVELLA_TRY(create_staging(target));
  const fs::path& extracted = staging.extraction.path();
  MORVELLA_TRY(install::extract_archive(archive, extracted));
  // The new application must be on disk before it takes the old one's place: after a power cut
  // the install location would otherwise name files whose content was never written.
  // A write error the system met on the way (a full or failing disk) surfaces here.
  MORVELLA_TRY(os::sync_file_system(extracted));

  if (!staging.install_folder_refused) {
    const install::Replacement outcome =
        MORVELLA_TRY(install::replace_directory(extracted, target, staging.backup));
    if (outcome == install::Replacement::Done) {
      touch(target);
      return {};
    }
  }

  // The running user may not move the installed application. The tree unpacked above only served
  // to find a damaged archive before anybody is asked for a password.
  return install_through_helper(archive, target, runner, signature, older);
}

}  // namespace

Status install_archive(std::span<const std::uint8_t> archive, const fs::path& target,
                       native::PrivilegedRunner& runner, std::string_view signature, bool older) {
  // One installation at a time in this process: two would swap the same directory in turns.
  static Mutex installing;
  MutexLock lock(installing);
  // The install location is replaced as a whole: a folder that merely holds the executable (a
  // desktop, a tools folder) would lose every other file in it.
  MORVELLA_TRY(os::link_status(target));
  if (!install::carries_app_marker(target)) return fail(install::missing_app_marker_text(target));
  // And one at a time across this user's processes; what a killed one left behind goes first.
  const install::InstallLock held = MORVELLA_TRY(install::InstallLock::acquire());
  install::remove_leftovers(held, {fs::absolute(platform::temp_directory()), target.parent_path()},
                            target);
  return install_serialised(archive, target, runner, signature, older);
}

}  // namespace morvella::update
