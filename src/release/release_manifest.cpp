#include "release/release_manifest.hpp"

#include "support/json.hpp"
#include "update/manifest.hpp"
#include "update/updater_options.hpp"

namespace morvella::release {

std::string release_manifest(const ReleaseInfo& info) {
  using json::Value;
  const Value entry = Value::object(
      {{"signature", Value::string(info.signature_text)}, {"url", Value::string(info.url)}});
  // The keys the updater of this build looks for, by its own rule: those of an unpacked program
  // ("app") take the archive; the first key of a program installed from the Debian package
  // ("deb") takes the package. A program from the package is never offered the archive under its
  // own key: the package manager installed it, and only a package updates it.
  update::UpdaterOptions updater;
  Value platforms = Value::object({});
  for (const update::PlatformKey& key : update::fallback_platform_keys(updater)) {
    platforms.members().emplace_back(key, entry);
  }
  if (info.package) {
    updater.bundle_kind = "deb";
    platforms.members().emplace_back(
        update::fallback_platform_keys(updater).front(),
        Value::object({{"signature", Value::string(info.package->signature_text)},
                       {"url", Value::string(info.package->url)}}));
  }
  const Value manifest =
      Value::object({{"version", Value::string(info.version)},
                     {"notes", info.notes ? Value::string(*info.notes) : Value()},
                     {"pub_date", Value::string(info.pub_date)},
                     {"platforms", std::move(platforms)}});
  return json::write_pretty(manifest) + "\n";
}

}  // namespace morvella::release
