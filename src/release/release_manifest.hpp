#pragma once
// The static update manifest of one release: the version, its notes and date, and one platform
// entry (download URL and Base64 minisign signature) under each key the updater of this build
// looks for (its operating system and architecture, with and without the bundle kind): the
// archive under the keys of an unpacked program, and the Debian package, when there is one,
// under the key of a program installed from it ("<os>-<arch>-deb").

#include <optional>
#include <string>

namespace morvella::release {

// A download of the release: where it lies and the Base64 of its .sig file.
struct ReleaseDownload {
  std::string url;
  std::string signature_text;
};

struct ReleaseInfo {
  std::string version;
  std::optional<std::string> notes;
  std::string pub_date;  // RFC 3339
  std::string url;
  std::string signature_text;              // Base64 of the .sig file
  std::string public_key_text;             // Base64 of the public key file (checked, not published)
  std::optional<ReleaseDownload> package;  // the .deb
};

// Pretty-printed JSON, members in a fixed order.
std::string release_manifest(const ReleaseInfo& info);

}  // namespace morvella::release
