#include "update/install/leftovers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "update/install/app_marker.hpp"
#include "update/install/staging_directory.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

bool is_staging_name(const std::string& name) {
  for (std::string_view prefix : {kBackupPrefix, kExtractionPrefix}) {
    if (name.size() != prefix.size() + kRandomSuffixLength || !name.starts_with(prefix)) continue;
    bool random = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
      random = random && std::isalnum(static_cast<unsigned char>(name[i]));
    }
    if (random) return true;
  }
  return false;
}

}  // namespace

void remove_leftovers(const InstallLock&, const std::vector<fs::path>& folders,
                      const fs::path& target) {
  if (!carries_app_marker(target)) return;
  for (const fs::path& folder : folders) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      struct stat info {};
      if (!is_staging_name(it->path().filename().string()) ||
          ::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
          info.st_uid != ::geteuid()) {
        continue;
      }
      remove_tree(it->path());
    }
  }
}

}  // namespace morvella::update::install
