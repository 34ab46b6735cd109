#include "release/release_manifest.hpp"

#include <nlohmann/json.hpp>

#include "update/manifest.hpp"
#include "update/updater_options.hpp"

namespace morvella::release {

std::string release_manifest(const ReleaseInfo& info) {
  nlohmann::ordered_json entry;
  entry["signature"] = info.signature_text;
  entry["url"] = info.url;
  // The keys the updater of this build looks for, by its own rule, for each bundle kind this
  // program ships as: unpacked ("app") and the Debian package ("deb").
  update::UpdaterOptions updater;
  nlohmann::ordered_json platforms;
  for (const char* kind : {"app", "deb"}) {
    updater.bundle_kind = kind;
    for (const update::PlatformKey& key : update::fallback_platform_keys(updater)) {
      platforms[key] = entry;
    }
  }
  nlohmann::ordered_json manifest;
  manifest["version"] = info.version;
  manifest["notes"] = info.notes ? nlohmann::ordered_json(*info.notes) : nullptr;
  manifest["pub_date"] = info.pub_date;
  manifest["platforms"] = platforms;
  return manifest.dump(2) + "\n";
}

}  // namespace morvella::release
