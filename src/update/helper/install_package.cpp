#include "update/helper/install_package.hpp"

#include <cerrno>
#include <string>
#include <string_view>

#include "os/directory.hpp"
#include "os/file_lock.hpp"
#include "os/file_status.hpp"
#include "os/io.hpp"
#include "os/open.hpp"
#include "settings/product.hpp"
#include "support/os_error.hpp"
#include "update/helper/install_as_root.hpp"
#include "update/helper/install_helper.hpp"
#include "update/helper/update_kind.hpp"
#include "update/install/remove_tree.hpp"
#include "update/install/staging_directory.hpp"

namespace morvella::update::helper {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPackageFile = "update.deb";

// A root-only folder beside the install folder holding the package while it is checked and
// installed; named like the helper's other staging folders, so that what a killed run leaves is
// removed by the next run. Removed with its content when it goes out of scope.
class PackageStaging {
 public:
  static Result<PackageStaging> create(const InstallFolder& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = install::random_directory_name(kStagingPrefix);
      if (const Status made = os::make_directory_at(folder.parent, name, 0700); !made) {
        if (made.error().os_error_number == EEXIST) continue;
        return made.error();
      }
      PackageStaging staging(folder, name,
                             MORVELLA_TRY(os::open_directory_at(folder.parent, name)));
      MORVELLA_TRY(os::lock(staging.fd_));
      // Another run clearing leftovers may have taken it for one before this run held its lock;
      // it is gone then (and the destructor's removal finds nothing), and another name is tried.
      const auto by_name = os::status_at(folder.parent, staging.name_);
      const auto by_fd = os::status(staging.fd_);
      if (by_name && by_fd && by_name->same_file(*by_fd)) return staging;
    }
    return os_failure(EEXIST);
  }

  PackageStaging(PackageStaging&& other) noexcept = default;
  PackageStaging& operator=(PackageStaging&&) = delete;
  ~PackageStaging() {
    if (fd_) install::remove_tree_at(*parent_, name_);
  }

  fs::path path() const { return parent_path_ / name_; }

 private:
  PackageStaging(const InstallFolder& folder, std::string name, os::Fd fd)
      : parent_(&folder.parent),
        parent_path_(folder.path.parent_path()),
        name_(std::move(name)),
        fd_(std::move(fd)) {}

  const os::Fd* parent_;
  fs::path parent_path_;
  std::string name_;
  os::Fd fd_;  // holds the lock
};

Status check_identity(const PackageFields& fields, InstallChoice choice) {
  const std::string_view product = product::kPackageName;
  if (fields.name != product) {
    return fail("the update is the package " + fields.name + ", not " + std::string(product));
  }
  const std::string machine = MORVELLA_TRY(machine_architecture());
  if (fields.architecture != machine) {
    return fail("the update is a package for " + fields.architecture + ", this computer is " +
                machine);
  }
  const auto installed = MORVELLA_TRY(installed_version(product));
  if (!installed) return fail("the " + std::string(product) + " package is not installed");
  if (!choice.allow_older && !MORVELLA_TRY(version_newer(fields.version, *installed))) {
    return fail("the update's version " + fields.version +
                " is not newer than the installed version " + *installed);
  }
  return {};
}

}  // namespace

Result<UpdateRoute> update_route(const InstallFolder& folder,
                                 std::span<const std::uint8_t> update) {
  const auto owner = owning_package(folder.path / std::string(kHelperFileName));
  const bool from_package = owner && *owner == product::kPackageName;
  if (from_package && !is_debian_package(update)) {
    return fail(folder.path.string() + " was installed by the " +
                std::string(product::kPackageName) + " package: only a package updates it");
  }
  if (!from_package && is_debian_package(update)) {
    return fail(folder.path.string() +
                " was not installed by the package manager: a package does not update it");
  }
  return from_package ? UpdateRoute::package : UpdateRoute::archive;
}

Status install_package(const InstallFolder& folder, std::span<const std::uint8_t> package,
                       InstallChoice choice) {
  const PackageStaging staging = MORVELLA_TRY(PackageStaging::create(folder));
  const fs::path deb = staging.path() / kPackageFile;
  {
    os::Fd file = MORVELLA_TRY(os::create_new_file(deb, 0600));
    MORVELLA_TRY(os::write_all(
        file, std::string_view(reinterpret_cast<const char*>(package.data()), package.size())));
    MORVELLA_TRY(file.close());
  }
  const PackageFields fields = MORVELLA_TRY(package_fields(deb));
  MORVELLA_TRY(check_identity(fields, choice));
  MORVELLA_TRY(install_package_file(deb, choice));
  const auto now = MORVELLA_TRY(installed_version(product::kPackageName));
  if (now != fields.version) {
    return fail("the package manager did not install version " + fields.version);
  }
  return {};
}

}  // namespace morvella::update::helper
