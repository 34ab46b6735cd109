/*
 * Walks from "/" down to the folder that holds the executable's folder, opening each component
 * from the descriptor of the one above and checking owner and mode on that descriptor before going
 * further. The last descriptor becomes the parent, from which the install folder itself is opened,
 * checked more strictly and searched for the marker file. The first check that fails ends the walk
 * with its text.
 */
#include "update/helper/install_folder.hpp"

#include <sys/stat.h>

#include "os/file_status.hpp"
#include "os/open.hpp"
#include "update/install/app_marker.hpp"

namespace morvella::update::helper {
namespace {

namespace fs = std::filesystem;

// A sticky folder (like /tmp) lets others add entries but not rename or remove root's, which is
// enough for the folders above the install folder; the install folder itself, whose entries the
// helper replaces, must be root's alone.
enum class Sticky { counts, does_not_count };

Status only_root_may_change(const os::Fd& directory, const fs::path& path,
                            Sticky sticky = Sticky::counts) {
  const os::FileStatus info = MORVELLA_TRY(os::status(directory));
  if (info.owner != 0) {
    return fail(path.string() + " is not owned by root, so it could change under the helper");
  }
  // With root as owner, mode 01777 passes under the default and fails under does_not_count; 0755
  // passes under both.
  const bool protected_by_sticky = sticky == Sticky::counts && (info.mode & S_ISVTX) != 0;
  if ((info.mode & (S_IWGRP | S_IWOTH)) != 0 && !protected_by_sticky) {
    return fail(path.string() + " may be written by others, so it could change under the helper");
  }
  return {};
}

}  // namespace

Result<InstallFolder> open_install_folder(const fs::path& executable) {
  const fs::path folder_path = executable.parent_path();
  // An executable at /helper would make "/" the install folder, which has no name and no parent to
  // swap it in, so it is refused.
  if (!executable.is_absolute() || !folder_path.has_relative_path()) {
    return fail("the helper does not lie in an application folder: " + executable.string());
  }
  InstallFolder found;
  found.path = folder_path;
  found.name = folder_path.filename().string();

  fs::path at = "/";
  os::Fd current = MORVELLA_TRY(os::open_directory("/"));
  MORVELLA_TRY(only_root_may_change(current, at));
  // For /opt/morvella the loop visits just "opt"; for /morvella it visits nothing and "/" stays
  // the parent.
  for (const fs::path& component : folder_path.parent_path().relative_path()) {
    at /= component;
    auto next = os::open_directory_at(current, component.string());
    if (!next) return in_context(at.string(), std::move(next).error());
    MORVELLA_TRY(only_root_may_change(*next, at));
    current = std::move(*next);
  }
  found.parent = std::move(current);

  auto folder = os::open_directory_at(found.parent, found.name);
  if (!folder) return in_context(folder_path.string(), std::move(folder).error());
  found.folder = std::move(*folder);
  MORVELLA_TRY(only_root_may_change(found.folder, folder_path, Sticky::does_not_count));
  const std::string marker_name(install::kAppMarkerName);
  const auto marker = os::status_at(found.folder, marker_name);
  if (!marker || !marker->is_regular()) {
    return fail(folder_path.string() + " is not an installed application: it has no " +
                marker_name);
  }
  return found;
}

}  // namespace morvella::update::helper
