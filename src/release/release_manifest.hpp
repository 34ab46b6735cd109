#pragma once
// The static update manifest of one release: the version, its notes and date, and one platform
// entry (download URL and Base64 minisign signature) under the release's platform key, by
// default this build's ("linux-x86_64" on an x86_64 Linux build): the unpacked application of
// this platform takes it. The Debian package, when there is one, lies under the same key with the
// bundle kind ("linux-x86_64-deb"), which a program installed from the package asks for.

#include <optional>
#include <string>

#include "update/platform_key.hpp"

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
  std::string signature_text;   // Base64 of the .sig file
  std::string public_key_text;  // Base64 of the public key file (checked, not published)
  std::string platform = update::build_platform_key();
  std::optional<ReleaseDownload> package;  // the .deb
};

// Pretty-printed JSON, members in a fixed order.
std::string release_manifest(const ReleaseInfo& info);

}  // namespace morvella::release
