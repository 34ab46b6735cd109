#pragma once
// The file that marks a folder as an installed application, and names the release it holds.
//
// The updater replaces a folder as a whole, so it must never take a folder that merely happens to
// hold the executable (a desktop, a tools folder, a build tree): only a folder carrying this
// marker at its top is replaced. Every release archive and every package puts it there.
//
// Its text is the release's identity, one `name=value` line for each of three names, in any
// order:
//
//   product=morvella
//   version=1.2.0
//   platform=linux-x86_64
//
// - product: the package name, lower-case ASCII letters, digits and "-";
// - version: a SemVer 2.0.0 version, as parse_semver reads it (no "v", no spaces);
// - platform: the platform key the release is for (update/platform_key.hpp): "linux-x86_64" for
//   an unpacked application folder, "linux-x86_64-deb" for the Debian package's.
// Every line ends with "\n" (no "\r", no empty line, nothing around "="); a name is lower-case
// ASCII letters and "-" and appears at most once. Names other than these three are skipped, so a
// later release may add a line that this release's install helper still reads. The whole text
// is at most kMaxAppMarkerBytes. Anything else is refused.
//
// The marker lies inside the signed archive, so a release's identity is as signed as its
// program. Releases made before identities existed carry an empty marker or the one sentence of
// kEarlierMarkerText: read_app_marker gives no identity for those (nullopt), never an error, so
// that an installation of such a release can still be updated.
//
//   if (!install::carries_app_marker(target)) ... refuse, nothing changes ...
//   std::string text = write_app_marker({"morvella", *parse_semver("1.2.0"), "linux-x86_64"});
//   auto identity = MORVELLA_TRY(read_app_marker(text));   // std::optional<ReleaseIdentity>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/fd.hpp"
#include "support/result.hpp"
#include "support/semver.hpp"

namespace morvella::update::install {

inline constexpr std::string_view kAppMarkerName = ".morvella-application";
inline constexpr std::size_t kMaxAppMarkerBytes = 4096;
// What the release tool wrote into a marker before markers named the release.
inline constexpr std::string_view kEarlierMarkerText =
    "This folder is the Morvella application: its updater replaces the folder as a whole.\n";

struct ReleaseIdentity {
  std::string product;   // "morvella"
  SemVer version;        // 1.2.0
  std::string platform;  // "linux-x86_64"

  bool operator==(const ReleaseIdentity&) const = default;
};

// The marker's text for `identity`: the three lines in the order product, version, platform.
std::string write_app_marker(const ReleaseIdentity& identity);

// The identity a marker's text names; nullopt for an earlier release's marker (empty, or
// kEarlierMarkerText). Fails with a text that starts with "the application marker " and says
// what is wrong.
Result<std::optional<ReleaseIdentity>> read_app_marker(std::string_view text);

// The text of the marker at the top of the folder `folder`: it must be a regular file (a link is
// not followed) of at most kMaxAppMarkerBytes.
Result<std::string> read_app_marker_text(const os::Fd& folder);

// True when `folder` holds kAppMarkerName as a regular file (a link, even to a regular file, does
// not count: whoever can place a link could point it anywhere).
bool carries_app_marker(const std::filesystem::path& folder);

// Why `folder` is not replaced when it lacks the marker.
std::string missing_app_marker_text(const std::filesystem::path& folder);

}  // namespace morvella::update::install
