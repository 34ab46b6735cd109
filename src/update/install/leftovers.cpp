/*
 * Removes staging directories that earlier installations left directly inside the given folders,
 * provided `target` carries the app marker. The unnamed lock parameter makes callers hold the
 * installation lock, so a running installation does not lose its directories.
 */
#include "update/install/leftovers.hpp"

#include <cctype>
#include <string>

#include "os/file_status.hpp"
#include "os/this_process.hpp"
#include "update/install/app_marker.hpp"
#include "update/install/staging_directory.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

bool is_staging_name(const std::string& name) {
  for (std::string_view prefix : {kBackupPrefix, kExtractionPrefix}) {
    // The length must match exactly, so a longer name that merely starts with a prefix is kept.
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
    // An unreadable folder ends only its own loop; the next starts with a fresh `error`.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (!is_staging_name(it->path().filename().string())) continue;
      const auto info = os::link_status(it->path());
      // A link with a staging name is not a directory here, so it stays.
      if (!info || !info->is_directory() || info->owner != os::effective_user()) continue;
      remove_tree(it->path());
    }
  }
}

}  // namespace morvella::update::install
