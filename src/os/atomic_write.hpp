#pragma once
// Replacing a file's content so that readers, a killed process and a power cut find the old
// content or the new, never a mix: the bytes go to a temporary file beside it, named
// "<file>.<pid>.<n>.tmp", which is written to disk, renamed over the file, and the folder
// written to disk after it. A failure removes the temporary file and leaves the file as it was.
//
//   MORVELLA_TRY(os::write_file_atomically(folder / "state.json", text));

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella::os {

// The file gets mode 0666 before the file-creation mask. The folder must exist. Temporary files
// that killed processes left for the same file are removed first.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace morvella::os
