#pragma once
// Whole directory trees handled as root, by descriptor: each directory is opened relative to its
// parent's descriptor with O_NOFOLLOW, so a symbolic link put in a directory's place is never
// followed, whoever put it there.
//
//   MORVELLA_TRY(make_root_owned(new_app_fd));    // before it goes live
//   remove_tree_at(parent_fd, ".morvella-update-Ab3xY9");

#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvella::update::helper {

// The names in the directory `directory` ("." and ".." left out), read through a descriptor of
// its own so that the caller's stays usable.
Result<std::vector<std::string>> entry_names(int directory);

// Gives the directory `directory` and everything below it the owner root:root, and keeps of each
// mode only the permission bits without group and other write (no set-id or sticky bit).
// Links are given the owner only (they have no mode of their own). A device, FIFO or socket in
// the tree fails, as does any system call, with the operating system's text.
Status make_root_owned(int directory);

// Removes the entry `name` of the directory `directory`, with everything below it when it is a
// directory. Errors are ignored: what cannot be removed stays for a later attempt, and so does
// whatever lies deeper than any application does.
void remove_tree_at(int directory, const char* name);

}  // namespace morvella::update::helper
