#pragma once
// What a killed installation leaves behind: its staging directories ("host_current_app" or
// "host_updated_app" and six letters or digits) in the temporary directory or beside the
// application. The next installation removes them, while it holds the folders' locks so that no
// other installer's live directories can be among them, and only once the application itself is
// in place (a leftover may then hold nothing but a copy).
//
//   install::FolderLocks locks({temp, target.parent_path()});   // held for the whole install
//   install::remove_leftovers(locks, target);

#include <filesystem>
#include <vector>

namespace morvella::update::install {

// Exclusive advisory locks (flock) on directories, released with the object or when the
// process ends, also by SIGKILL. A folder that cannot be opened is not locked.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<std::filesystem::path>& folders);
  ~FolderLocks();
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  const std::vector<std::filesystem::path>& locked() const { return locked_; }

 private:
  std::vector<int> fds_;
  std::vector<std::filesystem::path> locked_;
};

// Removes the staging directories owned by this user in every locked folder, when `target` is a
// directory.
void remove_leftovers(const FolderLocks& locks, const std::filesystem::path& target);

}  // namespace morvella::update::install
