#include "release/release_manifest.hpp"

#include "support/json.hpp"
#include "update/manifest.hpp"
#include "update/updater_options.hpp"

namespace morvella::release {

std::string release_manifest(const ReleaseInfo& info) {
  using json::Value;
  const Value entry = Value::object(
      {{"signature", Value::string(info.signature_text)}, {"url", Value::string(info.url)}});
  // The keys the updater of this build looks for, by its own rule, for each bundle kind this
  // program ships as: unpacked ("app") and the Debian package ("deb"). A key both kinds share is
  // written once, where it first appears.
  update::UpdaterOptions updater;
  Value platforms = Value::object({});
  for (const char* kind : {"app", "deb"}) {
    updater.bundle_kind = kind;
    for (const update::PlatformKey& key : update::fallback_platform_keys(updater)) {
      if (platforms.find(key) == nullptr) platforms.members().emplace_back(key, entry);
    }
  }
  const Value manifest =
      Value::object({{"version", Value::string(info.version)},
                     {"notes", info.notes ? Value::string(*info.notes) : Value()},
                     {"pub_date", Value::string(info.pub_date)},
                     {"platforms", std::move(platforms)}});
  return json::write_pretty(manifest) + "\n";
}

}  // namespace morvella::release
