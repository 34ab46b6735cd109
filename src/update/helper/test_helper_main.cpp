// The test variant of the install helper: tests cannot sign with the product's key, so this one
// takes its key from a root-owned file at the top of the folder it replaces.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/os_error.hpp"
#include "update/helper/install_helper.hpp"

namespace {

using namespace morvella;  // NOLINT
using update::helper::InstallFolder;
using update::helper::UniqueFd;

Result<std::string> read_test_key(const InstallFolder& folder) {
  const std::string name(update::helper::kTestKeyFileName);
  UniqueFd file(::openat(folder.folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0) return fail(name + ": " + os_error(errno));
  if (!S_ISREG(info.st_mode) || info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail(name + " must be a regular file that only root may write");
  }
  std::string key(4096, '\0');
  const ssize_t n = ::read(file.get(), key.data(), key.size());
  if (n < 0) return fail(name + ": " + os_error(errno));
  key.resize(static_cast<std::size_t>(n));
  while (!key.empty() && (key.back() == '\n' || key.back() == ' ')) key.pop_back();
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  return update::helper::run_install_helper(argc, argv, read_test_key);
}
