#pragma once
// Removing a whole directory tree, however deep: whatever unpacking an archive accepted, and
// whatever a killed installation left, can be removed again. The walk goes by descriptor, one
// directory open at a time (each opened relative to its parent without following a link, and the
// way back up checked to be the folder it came from), and remembers only names: neither the
// depth nor the length of the paths inside is bounded by the stack, the open-file limit or
// PATH_MAX.
//
//   install::remove_tree_at(parent, ".morvella-update-Ab3xY9");

#include <string>

#include "os/fd.hpp"

namespace morvella::update::install {

// Removes the entry `name` of `directory`, with everything below it when it is a directory. A
// directory whose stored mode forbids listing or changing it is opened up first (for a user who
// is not root). Stops at the first entry that cannot be removed: it and what lies above it stay
// for a later attempt.
void remove_tree_at(const os::Fd& directory, const std::string& name);

}  // namespace morvella::update::install
