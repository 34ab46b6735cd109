#pragma once
// Whole directory trees handled as root, by descriptor: each directory is opened relative to its
// parent's descriptor with O_NOFOLLOW, so a symbolic link put in a directory's place is never
// followed, whoever put it there.
//
//   MORVELLA_TRY(make_root_owned(new_app));    // before it goes live

#include <string>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::update::helper {

// Gives the directory `directory` and everything below it the owner root:root, and keeps of each
// mode only the permission bits without group and other write (no set-id or sticky bit).
// Links are given the owner only (they have no mode of their own). A device, FIFO or socket in
// the tree fails, as does any system call, with the operating system's text, and so does a tree
// deeper than unpacking allows (install::kUnpackLimits, counted from `directory`).
Status make_root_owned(const os::Fd& directory);

}  // namespace morvella::update::helper
