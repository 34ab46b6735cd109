#include "update/install/app_marker.hpp"

#include <sys/stat.h>

#include <string>

namespace morvella::update::install {

bool carries_app_marker(const std::filesystem::path& folder) {
  struct stat info {};
  const std::filesystem::path marker = folder / std::string(kAppMarkerName);
  return ::lstat(marker.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace morvella::update::install
