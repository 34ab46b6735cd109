/*
 * Makes a uniquely named folder and deletes its tree on destruction, with a second try after
 * opening up folder permissions.
 */
#include "support/testing/scratch_dir.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>

namespace morvella::testing {
namespace fs = std::filesystem;

ScratchDir::ScratchDir(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp fills in the X characters in place, so `pattern` holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  fs::remove_all(path_, error);
  if (!error) return;
  // A test may leave folders it made read-only; opened up, they can be emptied.
  for (fs::recursive_directory_iterator it(path_, error), end; !error && it != end;
       it.increment(error)) {
    // Links are skipped because chmod follows them and would change their target.
    if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  fs::remove_all(path_, error);
}

}  // namespace morvella::testing
