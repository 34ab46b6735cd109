#pragma once
// The install helper's work on a verified update when the application came from the Debian
// package: the package manager installs the new package, so that its record stays true (its
// version, its list of files and their checksums, and a removal that takes everything away).
//   1. the .deb goes into a root-only (0700) staging folder beside the install folder, locked by
//      this run, from the bytes whose signature was checked: nothing the user can change later
//      is read;
//   2. its control fields must name this product's package, this computer's architecture and a
//      version newer than the installed package's by the package manager's own ordering (any
//      version when an administrator allowed older ones);
//   3. apt (or dpkg) installs it, and the package manager must then report the new version.
// Which route an update takes follows what is installed, not what arrives: a folder that the
// package installed is only ever updated by a package, any other folder only by an archive.
//
//   if (MORVELLA_TRY(update_route(folder, bytes)) == UpdateRoute::package)
//     MORVELLA_TRY(install_package(folder, bytes, {.allow_older = false}));

#include <cstdint>
#include <span>

#include "support/result.hpp"
#include "update/helper/install_folder.hpp"
#include "update/helper/package_manager.hpp"

namespace morvella::update::helper {

enum class UpdateRoute { package, archive };

// The route for `update` into `folder`, or why neither fits: a folder of this product's package
// takes only a package, any other folder only an archive.
Result<UpdateRoute> update_route(const InstallFolder& folder, std::span<const std::uint8_t> update);

// Steps 1 to 3. Fails with a text naming the check that refused it, or the package manager's
// failure; the installed package is untouched unless the package manager itself failed.
Status install_package(const InstallFolder& folder, std::span<const std::uint8_t> package,
                       InstallChoice choice);

}  // namespace morvella::update::helper
