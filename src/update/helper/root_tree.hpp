#pragma once
// Whole directory trees handled as root, by descriptor: each directory is opened relative to its
// parent's descriptor with O_NOFOLLOW, so a symbolic link put in a directory's place is never
// followed, whoever put it there.
//
//   MORVELLA_TRY(make_root_owned(new_app));    // before it goes live
//   remove_tree_at(parent, ".morvella-update-Ab3xY9");

#include <string>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::update::helper {

// Gives the directory `directory` and everything below it the owner root:root, and keeps of each
// mode only the permission bits without group and other write (no set-id or sticky bit).
// Links are given the owner only (they have no mode of their own). A device, FIFO or socket in
// the tree fails, as does any system call, with the operating system's text.
Status make_root_owned(const os::Fd& directory);

// Removes the entry `name` of the directory `directory`, with everything below it when it is a
// directory. Errors are ignored: what cannot be removed stays for a later attempt, and so does
// whatever lies deeper than any application does.
void remove_tree_at(const os::Fd& directory, const std::string& name);

}  // namespace morvella::update::helper
