#include "update/helper/install_as_root.hpp"

#include <optional>
#include <string>

#include "os/attributes.hpp"
#include "os/directory.hpp"
#include "os/file_status.hpp"
#include "os/open.hpp"
#include "os/rename.hpp"
#include "os/sync.hpp"
#include "update/helper/root_staging.hpp"
#include "update/helper/root_tree.hpp"
#include "update/install/app_marker.hpp"
#include "update/install/extract.hpp"

namespace morvella::update::helper {
namespace {

// The new application's name inside the staging folder.
constexpr const char* kNewApp = "app";

}  // namespace

Status check_release(const InstallFolder& folder, const os::Fd& new_app,
                     const InstallRules& rules) {
  const std::string text = MORVELLA_TRY(install::read_app_marker_text(new_app));
  const auto offered = MORVELLA_TRY(install::read_app_marker(text));
  if (!offered) {
    return fail("the update does not name its product, version and platform in its " +
                std::string(install::kAppMarkerName));
  }
  MORVELLA_TRY(check_release_identity(*offered, rules));
  MORVELLA_TRY(check_complete_application(new_app));
  auto read = installed_identity(folder.folder);
  if (!read && !rules.older_allowed) return read.error();
  const std::optional<install::ReleaseIdentity> installed = read ? *read : std::nullopt;
  MORVELLA_TRY(check_installed(installed, rules));
  return check_newer(installed ? std::optional<SemVer>(installed->version) : std::nullopt,
                     offered->version, rules.older_allowed);
}

Status install_as_root(const InstallFolder& folder, std::span<const std::uint8_t> archive,
                       const InstallRules& rules) {
  const RootStaging staging = MORVELLA_TRY(RootStaging::create(folder));
  MORVELLA_TRY(os::make_directory_at(staging.fd(), kNewApp, 0755));
  // Only root can reach inside the staging folder, so its path names what this run created.
  MORVELLA_TRY(install::extract_archive(archive, staging.path() / kNewApp));

  const os::Fd new_app = MORVELLA_TRY(os::open_directory_at(staging.fd(), kNewApp));
  MORVELLA_TRY(make_root_owned(new_app));
  const std::string marker_name(install::kAppMarkerName);
  if (const auto marker = os::status_at(new_app, marker_name); !marker || !marker->is_regular()) {
    return fail("the update is not an application: it has no " + marker_name);
  }
  MORVELLA_TRY(check_release(folder, new_app, rules));
  // The new application must be on disk before it takes the old one's place: after a power cut
  // the install location would otherwise name files whose content was never written.
  MORVELLA_TRY(os::sync_file_system(new_app));

  MORVELLA_TRY(os::rename_exchange_at(staging.fd(), kNewApp, folder.parent, folder.name));
  // Done: the new application is in place. What follows cannot undo that. The modification time
  // tells desktops that the application changed; the parent's flush makes the swap last.
  (void)os::touch_at(folder.parent, folder.name);
  (void)os::sync(folder.parent);
  return {};  // the staging folder, now holding the previous application, goes with `staging`
}

}  // namespace morvella::update::helper
