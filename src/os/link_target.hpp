#pragma once
// What a symbolic link says, read relative to the folder that holds it.
//
//   std::string target = MORVELLA_TRY(os::link_target_at(app, "morvella-install-older-helper"));

#include <string>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::os {

// The target of the link `name` in `directory`, as stored; EINVAL when `name` is no link.
Result<std::string> link_target_at(const Fd& directory, const std::string& name);

}  // namespace morvella::os
