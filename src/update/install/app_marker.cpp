#include "update/install/app_marker.hpp"

#include <sys/stat.h>

namespace morvella::update::install {

bool carries_app_marker(const std::filesystem::path& folder) {
  struct stat info {};
  const std::filesystem::path marker = folder / std::string(kAppMarkerName);
  return ::lstat(marker.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string missing_app_marker_text(const std::filesystem::path& folder) {
  return "Not installed: " + folder.string() + " is not an application folder (it has no " +
         std::string(kAppMarkerName) +
         " file at its top), and the updater replaces only a whole application folder";
}

}  // namespace morvella::update::install
