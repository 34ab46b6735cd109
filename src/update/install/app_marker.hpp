#pragma once
// The file that marks a folder as an installed application. The updater replaces a folder as a
// whole, so it must never take a folder that merely happens to hold the executable (a desktop, a
// tools folder, a build tree): only a folder carrying this marker at its top is replaced. Every
// release archive and every package puts it there.
//
//   if (!install::carries_app_marker(target)) ... refuse, nothing changes ...

#include <filesystem>
#include <string>
#include <string_view>

namespace morvella::update::install {

inline constexpr std::string_view kAppMarkerName = ".morvella-application";

// True when `folder` holds kAppMarkerName as a regular file (a link, even to a regular file, does
// not count: whoever can place a link could point it anywhere).
bool carries_app_marker(const std::filesystem::path& folder);

// Why `folder` is not replaced when it lacks the marker.
std::string missing_app_marker_text(const std::filesystem::path& folder);

}  // namespace morvella::update::install
