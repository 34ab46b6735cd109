#include "update/helper/install_as_root.hpp"

#include <cctype>
#include <cerrno>
#include <optional>
#include <string>

#include "os/attributes.hpp"
#include "os/directory.hpp"
#include "os/file_lock.hpp"
#include "os/file_status.hpp"
#include "os/open.hpp"
#include "os/rename.hpp"
#include "os/sync.hpp"
#include "support/os_error.hpp"
#include "update/helper/root_tree.hpp"
#include "update/install/app_marker.hpp"
#include "update/install/extract.hpp"
#include "update/install/remove_tree.hpp"
#include "update/install/staging_directory.hpp"

namespace morvella::update::helper {
namespace {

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

bool same_directory(const os::Fd& parent, const std::string& name, const os::Fd& fd) {
  const auto by_name = os::status_at(parent, name);
  const auto by_fd = os::status(fd);
  return by_name && by_fd && by_name->same_file(*by_fd);
}

// A staging folder of this run: created, opened and locked; removed with everything in it when
// it goes out of scope, whatever it holds by then.
class Staging {
 public:
  static Result<Staging> create(const os::Fd& parent) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = install::random_directory_name(kStagingPrefix);
      if (const Status made = os::make_directory_at(parent, name, 0700); !made) {
        if (made.error().os_error_number == EEXIST) continue;
        return made.error();
      }
      os::Fd fd = MORVELLA_TRY(os::open_directory_at(parent, name));
      MORVELLA_TRY(os::lock(fd));
      // Another run clearing leftovers may have taken it for one before this run held its lock;
      // it is gone then, and another name is tried.
      if (same_directory(parent, name, fd)) return Staging(parent, std::move(name), std::move(fd));
    }
    return os_failure(EEXIST);
  }

  Staging(Staging&& other) noexcept = default;
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (fd_) install::remove_tree_at(*parent_, name_);
  }

  const os::Fd& fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  Staging(const os::Fd& parent, std::string name, os::Fd fd)
      : parent_(&parent), name_(std::move(name)), fd_(std::move(fd)) {}

  const os::Fd* parent_;
  std::string name_;
  os::Fd fd_;  // holds the lock
};

}  // namespace

void remove_staging_leftovers(const InstallFolder& folder) {
  auto names = os::entry_names(folder.parent);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!is_staging_name(name)) continue;
    const auto info = os::status_at(folder.parent, name);
    if (!info || !info->is_directory() || info->owner != 0) continue;
    const auto staging = os::open_directory_at(folder.parent, name);
    if (!staging) continue;
    // A live run holds its staging folder's lock from creation to removal.
    if (const auto taken = os::try_lock(*staging); !taken || !*taken) continue;
    install::remove_tree_at(folder.parent, name);
  }
}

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
  Staging staging = MORVELLA_TRY(Staging::create(folder.parent));
  MORVELLA_TRY(os::make_directory_at(staging.fd(), kNewApp, 0755));
  // Only root can reach inside the staging folder, so its path names what this run created.
  MORVELLA_TRY(
      install::extract_archive(archive, folder.path.parent_path() / staging.name() / kNewApp));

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
