#pragma once
// The install helper's work on a verified archive, as root, beside the installed application:
//   1. unpack into a staging folder of this run (root_staging.hpp) in the same parent folder;
//   2. give the new tree owner root:root, drop group and other write and set-id bits, and check
//      that it carries the application marker and is a release this helper installs
//      (release_identity.hpp: this product and platform, complete, newer unless allowed);
//   3. write it to disk (syncfs), swap it with the installed application in one step
//      (renameat2 RENAME_EXCHANGE), write the parent folder to disk;
//   4. remove the previous application, which the swap left in the staging folder.
// Until step 3 the installed application is untouched; every failure before it removes the
// staging folder and leaves the application as it was. A run killed at any moment leaves a
// complete application, old or new, and at most its staging folder, which the next run removes.
//
//   remove_staging_leftovers(folder);                 // first thing of every run
//   MORVELLA_TRY(install_as_root(folder, archive, this_computers_rules(false)));   // after the
//                                                                              // signature check

#include <cstdint>
#include <span>
#include <string_view>

#include "support/result.hpp"
#include "update/helper/install_folder.hpp"
#include "update/helper/release_identity.hpp"
#include "update/helper/root_staging.hpp"

namespace morvella::update::helper {

// Whether the unpacked, root-owned application `new_app` may replace the one in `folder` under
// `rules` (release_identity.hpp); fails with a text that says why not.
Status check_release(const InstallFolder& folder, const os::Fd& new_app, const InstallRules& rules);

// Replaces the install folder's application with the one in `archive` (steps 1 to 4). Fails with
// the unpacker's text, the operating system's text, or a text naming what the new tree lacks or
// why the release is refused.
Status install_as_root(const InstallFolder& folder, std::span<const std::uint8_t> archive,
                       const InstallRules& rules);

}  // namespace morvella::update::helper
