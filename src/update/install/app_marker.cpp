#include "update/install/app_marker.hpp"

#include "os/file_status.hpp"

namespace morvella::update::install {

bool carries_app_marker(const std::filesystem::path& folder) {
  const auto marker = os::link_status(folder / std::string(kAppMarkerName));
  return marker && marker->is_regular();
}

std::string missing_app_marker_text(const std::filesystem::path& folder) {
  return "Not installed: " + folder.string() + " is not an application folder (it has no " +
         std::string(kAppMarkerName) +
         " file at its top), and the updater replaces only a whole application folder";
}

}  // namespace morvella::update::install
