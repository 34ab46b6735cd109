#pragma once
// Whole-file locks (flock): exclusive, held by the open file, released when its last
// descriptor closes, also when the process is killed.
//
//   os::Fd file = MORVELLA_TRY(os::open_lock_file(path));
//   if (!MORVELLA_TRY(os::try_lock(file))) ... held elsewhere: wait, or leave it alone ...

#include <filesystem>
#include <string>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::os {

// Opens for locking, creating it 0600 when missing; a link at `path` is refused (ELOOP).
Result<Fd> open_lock_file(const std::filesystem::path& path);

// The same for the entry `name` of `directory`.
Result<Fd> open_lock_file_at(const Fd& directory, const std::string& name);

// Waits until the lock is this descriptor's.
Status lock(const Fd& file);
// Takes the lock when nobody holds it: true then, false when another open file holds it.
Result<bool> try_lock(const Fd& file);

}  // namespace morvella::os
