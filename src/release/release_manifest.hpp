#pragma once
// The static update manifest of one release: the version, its notes and date, and one platform
// entry (download URL and Base64 minisign signature) under each key the updater of this build
// looks for (its operating system and architecture, with and without the bundle kind).

#include <optional>
#include <string>

namespace morvella::release {

struct ReleaseInfo {
  std::string version;
  std::optional<std::string> notes;
  std::string pub_date;  // RFC 3339
  std::string url;
  std::string signature_text;   // Base64 of the .sig file
  std::string public_key_text;  // Base64 of the public key file (checked, not published)
};

// Pretty-printed JSON, members in a fixed order.
std::string release_manifest(const ReleaseInfo& info);

}  // namespace morvella::release
