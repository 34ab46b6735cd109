#pragma once
// The folder the install helper replaces: always the one its own executable lives in, never one
// named by whoever runs it. Before anything is done to it, as root:
//   - the executable's path holds no symbolic link (the kernel's record, /proc/self/exe);
//   - every folder above the install folder, from "/" down, is owned by root and writable by
//     nobody else, unless it is sticky (like /tmp), where nobody else may rename root's entries:
//     so the names the helper works with cannot be moved under it;
//   - the install folder carries the application marker file.
// Each folder is opened relative to the one above it without following links.
//
//   InstallFolder folder = MORVELLA_TRY(open_install_folder(executable));
//   MORVELLA_TRY(os::rename_exchange_at(staging, "app", folder.parent, folder.name));

#include <filesystem>
#include <string>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::update::helper {

struct InstallFolder {
  std::filesystem::path path;  // canonical, for texts and for the unpacker
  os::Fd parent;               // the folder that holds it
  std::string name;            // its name there
  os::Fd folder;               // the installed application
};

// The install folder of the executable at `executable` (a canonical path without links), or the
// text of the first check that fails.
Result<InstallFolder> open_install_folder(const std::filesystem::path& executable);

}  // namespace morvella::update::helper
