#pragma once
// The install helper's staging folders: each run works in a folder of its own beside the install
// folder (same file system, so the new application can be swapped in), which only root can reach
// (0700) and which the run holds locked from its creation to its removal. It goes with everything
// in it when its owner goes out of scope, whatever it holds by then. A run killed meanwhile leaves
// it unlocked, and the next run removes it.
//
//   remove_staging_leftovers(folder);                 // first thing of every run
//   const RootStaging staging = MORVELLA_TRY(RootStaging::create(folder));
//   ... os::make_directory_at(staging.fd(), "app", 0755), staging.path() / "app" ...

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "os/fd.hpp"
#include "support/result.hpp"
#include "update/helper/install_folder.hpp"

namespace morvella::update::helper {

// Staging folders are named this followed by six random letters or digits; the updater's own
// (unprivileged) staging names differ, so neither side ever takes the other's for a leftover.
inline constexpr std::string_view kStagingPrefix = ".morvella-update-";

class RootStaging {
 public:
  // A new staging folder beside `folder`'s application, created, opened and locked; fails with
  // the operating system's text. `folder` must outlive it.
  static Result<RootStaging> create(const InstallFolder& folder);

  RootStaging(RootStaging&& other) noexcept = default;
  RootStaging& operator=(RootStaging&&) = delete;
  ~RootStaging();

  const os::Fd& fd() const { return fd_; }
  std::filesystem::path path() const { return folder_->path.parent_path() / name_; }

 private:
  RootStaging(const InstallFolder& folder, std::string name, os::Fd fd)
      : folder_(&folder), name_(std::move(name)), fd_(std::move(fd)) {}

  const InstallFolder* folder_;
  std::string name_;
  os::Fd fd_;  // holds the lock
};

// Removes the staging folders beside the install folder that no running helper holds: root-owned
// directories (not links) named like a staging folder, whose lock can be taken at once.
void remove_staging_leftovers(const InstallFolder& folder);

}  // namespace morvella::update::helper
