#include "release/release_manifest.hpp"

#include <nlohmann/json.hpp>

#include "update/updater_options.hpp"

namespace morvella::release {

std::string release_manifest(const ReleaseInfo& info) {
  nlohmann::ordered_json entry;
  entry["signature"] = info.signature_text;
  entry["url"] = info.url;
  const std::string base =
      std::string(update::kOperatingSystem) + "-" + std::string(update::kArchitecture);
  nlohmann::ordered_json platforms;
  platforms[base] = entry;
  // The bundle kinds this program ships as: unpacked ("app") and the Debian package ("deb").
  for (const char* kind : {"app", "deb"}) platforms[base + "-" + kind] = entry;
  nlohmann::ordered_json manifest;
  manifest["version"] = info.version;
  manifest["notes"] = info.notes ? nlohmann::ordered_json(*info.notes) : nullptr;
  manifest["pub_date"] = info.pub_date;
  manifest["platforms"] = platforms;
  return manifest.dump(2) + "\n";
}

}  // namespace morvella::release
