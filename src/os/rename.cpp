/*
 * Thin wrappers over rename and renameat2 that turn the errno of a failed call into a failed
 * Status. Both swaps go through one helper, which takes a directory descriptor and a name for each
 * side, and is_exchange_unsupported lets a caller tell a refused swap from other failures.
 */
#include "os/rename.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "support/os_error.hpp"

namespace morvella::os {
namespace {

Status exchange(int a_directory, const char* a_name, int b_directory, const char* b_name) {
  if (::renameat2(a_directory, a_name, b_directory, b_name, RENAME_EXCHANGE) != 0) {
    return os_failure(errno);
  }
  return {};
}

}  // namespace

Status rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_failure(errno);
  return {};
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return os_failure(errno);
  }
  return {};
}

Status rename_exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
  // AT_FDCWD makes a relative path start from the current directory; an absolute one ignores it.
  return exchange(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str());
}

Status rename_exchange_at(const Fd& a_directory, const std::string& a_name, const Fd& b_directory,
                          const std::string& b_name) {
  return exchange(a_directory.get(), a_name.c_str(), b_directory.get(), b_name.c_str());
}

// EOPNOTSUPP and ENOTSUP are one number on Linux but may differ elsewhere, so both are tested.
bool is_exchange_unsupported(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS || error_number == EOPNOTSUPP ||
         error_number == ENOTSUP;
}

}  // namespace morvella::os
