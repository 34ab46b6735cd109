#pragma once
// What a killed installation leaves behind: its staging directories ("host_current_app" or
// "host_updated_app" and six letters or digits) in the temporary directory or beside the
// application. The next installation removes them while it holds this user's installation lock,
// so that no live installation of this user can own one of them, and only once the application
// itself is in place (a leftover may then hold nothing but a copy).
//
//   auto lock = MORVELLA_TRY(install::InstallLock::acquire());
//   install::remove_leftovers(lock, {temp, target.parent_path()}, target);

#include <filesystem>
#include <vector>

#include "update/install/install_lock.hpp"

namespace morvella::update::install {

// Removes the staging directories owned by this user in each of `folders`, when `target` is an
// installed application (it carries the application marker).
void remove_leftovers(const InstallLock& held, const std::vector<std::filesystem::path>& folders,
                      const std::filesystem::path& target);

}  // namespace morvella::update::install
