#pragma once
// Where an update is installed, and what kind of package the program came from.
//
// The install location is derived from the running executable: inside an application bundle
// (a directory path containing "Contents/MacOS") it is the bundle directory two levels up,
// otherwise the executable's own directory. The executable's path is refused when it or one of
// its ancestors is a symbolic link, so that an update can never be written through a link. The
// installer replaces that directory only when it carries the application marker
// (install/app_marker.hpp): an executable copied into any other folder is never updated there.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella::update {

// Checks `reported` (an absolute path) and each of its ancestors, from the executable upward,
// for symbolic links, then makes it canonical.
Result<std::filesystem::path> checked_executable_path(const std::filesystem::path& reported);

// The running executable's checked path, determined once per process on first use (the kernel's
// record of the executable, /proc/self/exe).
Result<std::filesystem::path> current_executable_path();

// The bundle or directory to replace for an executable at `executable`, or
// "Failed to determine updater package extract path.".
Result<std::filesystem::path> install_location_for(const std::filesystem::path& executable);

// The packaging marker: 27 bytes that a packaging step may overwrite in place. Only the whole
// marker with one of the patched endings "DEB", "RPM", "APP", "MSI", "NSS" names another kind
// than "app".
inline constexpr std::size_t kBundleMarkerSize = 27;
std::string_view bundle_kind_from_marker(std::string_view marker);
// The kind named by this program's own marker ("app" as shipped).
std::string_view current_bundle_kind();

}  // namespace morvella::update
