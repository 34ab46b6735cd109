#include "update/install_location.hpp"

#include "os/directory.hpp"
#include "os/file_status.hpp"
#include "os/this_process.hpp"
#include "update/update_error.hpp"

namespace morvella::update {
namespace {

namespace fs = std::filesystem;

// The shipped marker. Its last three letters are what a packaging step patches; it is kept in
// the binary as one piece and read through a volatile pointer so the compiler cannot fold it.
constexpr std::string_view kMarkerPrefix = "__MORVELLA_BUNDLE_KIND__";
[[gnu::used]] volatile const char kBundleMarker[kBundleMarkerSize + 1] =
    "__MORVELLA_BUNDLE_KIND__UNK";
static_assert(sizeof(kBundleMarker) == kBundleMarkerSize + 1);

// A path's parent the way the install location counts it: none for a root or an empty path.
bool parent_of(const fs::path& path, fs::path& parent) {
  if (!path.has_relative_path()) return false;
  parent = path.parent_path();
  return true;
}

}  // namespace

Result<fs::path> checked_executable_path(const fs::path& reported) {
  for (fs::path at = reported;;) {
    if (MORVELLA_TRY(os::link_status(at)).is_link()) {
      return fail(
          "The path of the starting executable contains a symbolic link, which this platform "
          "does not allow: " +
          at.string());
    }
    fs::path parent;
    if (!parent_of(at, parent) || parent.empty()) break;
    at = parent;
  }
  return os::real_path(reported);
}

Result<fs::path> current_executable_path() {
  static const Result<fs::path> path = []() -> Result<fs::path> {
    return checked_executable_path(MORVELLA_TRY(os::executable_path()));
  }();
  return path;
}

Result<fs::path> install_location_for(const fs::path& executable) {
  const Error unknown = fail(std::string(texts::kNoExtractPath));
  fs::path directory;
  if (!parent_of(executable, directory)) return unknown;
  if (directory.string().find("Contents/MacOS") == std::string::npos) return directory;
  fs::path contents;
  fs::path bundle;
  if (!parent_of(directory, contents) || !parent_of(contents, bundle)) return unknown;
  return bundle;
}

std::string_view bundle_kind_from_marker(std::string_view marker) {
  struct Ending {
    std::string_view letters;
    std::string_view kind;
  };
  static constexpr Ending kEndings[] = {
      {"DEB", "deb"}, {"RPM", "rpm"}, {"APP", "appimage"}, {"MSI", "msi"}, {"NSS", "nsis"}};
  if (marker.size() != kBundleMarkerSize ||
      marker.substr(0, kMarkerPrefix.size()) != kMarkerPrefix) {
    return "app";
  }
  for (const Ending& ending : kEndings) {
    if (marker.substr(kMarkerPrefix.size()) == ending.letters) return ending.kind;
  }
  return "app";
}

std::string_view current_bundle_kind() {
  std::string marker(kBundleMarkerSize, '\0');
  for (std::size_t i = 0; i < kBundleMarkerSize; ++i) marker[i] = kBundleMarker[i];
  return bundle_kind_from_marker(marker);
}

}  // namespace morvella::update
