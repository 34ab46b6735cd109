/*
 * Chooses between the package and the archive route for an update and carries out the package
 * route. update_route sets what dpkg reports about the installed helper file against the kind of
 * bytes that arrived. install_package writes the bytes to a staging folder, reads the control
 * fields from that copy, has check_identity judge them and hands the same copy to the package
 * manager. A failing step returns at once, so nothing is installed before the checks have passed.
 */
#include "update/helper/install_package.hpp"

#include <string>
#include <string_view>

#include "os/io.hpp"
#include "os/open.hpp"
#include "settings/product.hpp"
#include "update/helper/install_helper.hpp"
#include "update/helper/root_staging.hpp"
#include "update/helper/update_kind.hpp"

namespace morvella::update::helper {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPackageFile = "update.deb";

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
  // An installed version is required even under allow_older: this route replaces a package and
  // never makes a first installation.
  const auto installed = MORVELLA_TRY(installed_version(product));
  if (!installed) return fail("the " + std::string(product) + " package is not installed");
  // The comparison is strict: with 1.4.0 installed, 1.4.0 and 1.3.9 are refused and 1.4.1 passes.
  // Under allow_older it is not run at all.
  if (!choice.allow_older && !MORVELLA_TRY(version_newer(fields.version, *installed))) {
    return fail("the update's version " + fields.version +
                " is not newer than the installed version " + *installed);
  }
  return {};
}

}  // namespace

Result<UpdateRoute> update_route(const InstallFolder& folder,
                                 std::span<const std::uint8_t> update) {
  // The helper's own file stands for the whole folder. No owner is also the answer when dpkg-query
  // cannot be run, which leaves only the archive route.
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
  // The package waits in a staging folder while it is checked and installed.
  const RootStaging staging = MORVELLA_TRY(RootStaging::create(folder));
  const fs::path deb = staging.path() / kPackageFile;
  {
    os::Fd file = MORVELLA_TRY(os::create_new_file(deb, 0600));
    MORVELLA_TRY(os::write_all(
        file, std::string_view(reinterpret_cast<const char*>(package.data()), package.size())));
    // Closed before dpkg-deb opens the file by its path, and checked because a write error may
    // show only at closing.
    MORVELLA_TRY(file.close());
  }
  const PackageFields fields = MORVELLA_TRY(package_fields(deb));
  MORVELLA_TRY(check_identity(fields, choice));
  MORVELLA_TRY(install_package_file(deb, choice));
  const auto now = MORVELLA_TRY(installed_version(product::kPackageName));
  // A successful exit is not taken as proof. An empty `now`, as after an incomplete installation,
  // differs from every version and fails here too.
  if (now != fields.version) {
    return fail("the package manager did not install version " + fields.version);
  }
  return {};
}

}  // namespace morvella::update::helper
