#pragma once
// The engine's cookie database, checked before the engine is given it. The engine cannot use a
// damaged file (it keeps no cookie at all then, so everyone is logged out at every start), and
// it never repairs one. A file that SQLite itself finds damaged (not a database, or a failed
// quick check on a read-only open) is therefore moved aside, with its journal files, and kept
// beside it as "<name>.damaged" (then "<name>.damaged-2", ...), so that nothing is destroyed and
// the engine starts a fresh database. Anything that is not plainly damage (a busy or unreadable
// file; a file that a waiting journal may still mend) leaves the file as it is.

#include <filesystem>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace morvella::backend_gtk {

struct CookieFileCheck {
  bool damaged = false;
  std::string problem;  // SQLite's own text
  bool not_a_database = false;
  bool needs_rollback = false;  // a journal waits that only a writer may roll back
};

// A missing or empty file is a sound (new) database.
CookieFileCheck check_cookie_database(const std::filesystem::path& file);

// Moves `file` and its journal files aside under the first free "damaged" name; returns it.
Result<std::filesystem::path> set_aside_damaged(const std::filesystem::path& file);

// Checks `file` and sets it aside when damaged. Returns the one line that tells the user so (or
// why it could not be set aside), nothing when the file is sound.
std::optional<std::string> set_aside_if_damaged(const std::filesystem::path& file);

}  // namespace morvella::backend_gtk
