#pragma once
// Puts the unpacked new application in the place of the installed one so that the install
// location always holds one complete application, old or new.
//
// Where the file system can swap two directories in one step (renameat2 with RENAME_EXCHANGE)
// the swap is used and there is no moment without an application. Elsewhere the installed
// application is renamed aside into the backup directory and the new one renamed in; if the new
// one does not arrive, the previous one is renamed back; should that fail too, the backup
// directory is kept, since it then holds the only copy of the previous application.
//
//   auto outcome = MORVELLA_TRY(replace_directory(extracted, install_location, backup));
//   if (outcome == Replacement::PermissionDenied) ... ask for more privileges ...

#include <filesystem>

#include "support/result.hpp"
#include "update/install/staging_directory.hpp"

namespace morvella::update::install {

enum class Replacement {
  Done,              // the new application is at the install location
  PermissionDenied,  // the installed application may not be moved by this process; untouched
};

// The two renames the replacement is made of, replaceable in tests to make one of them fail.
// Each returns 0 or the error number.
class RenameOperations {
 public:
  virtual ~RenameOperations() = default;
  virtual int exchange(const std::filesystem::path& a, const std::filesystem::path& b);
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
};

// Replaces `target` with `new_app`; the previous application ends up as "current_app" in
// `backup` (same file system). Fails with the operating system's text; after any failure
// `target` holds the previous application, except when it could not be put back: then `backup`
// is kept and the text ends by naming where the previous application is.
Result<Replacement> replace_directory(const std::filesystem::path& new_app,
                                      const std::filesystem::path& target, StagingDirectory& backup,
                                      RenameOperations& operations);
Result<Replacement> replace_directory(const std::filesystem::path& new_app,
                                      const std::filesystem::path& target,
                                      StagingDirectory& backup);

}  // namespace morvella::update::install
