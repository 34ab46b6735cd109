#pragma once
// Renames, among them the swap of two names in one step (renameat2 with RENAME_EXCHANGE): both
// names exist at every moment, each naming one of the two files. File systems and kernels
// without it fail with EINVAL, ENOSYS or EOPNOTSUPP.
//
//   MORVELLA_TRY(os::rename_exchange(new_app, installed_app));

#include <filesystem>
#include <string>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::os {

// Replaces whatever is at `to` (an empty folder, or a file when `from` is one).
Status rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);
// Fails with EEXIST when anything is at `to` already, which is left as it is.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
Status rename_exchange(const std::filesystem::path& a, const std::filesystem::path& b);
// The same for the entries `a_name` of `a_directory` and `b_name` of `b_directory`.
Status rename_exchange_at(const Fd& a_directory, const std::string& a_name, const Fd& b_directory,
                          const std::string& b_name);

// The file systems or kernels that cannot swap two names in one step answer these.
bool is_exchange_unsupported(int error_number);

}  // namespace morvella::os
