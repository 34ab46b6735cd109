#include "release/release_manifest.hpp"

#include "support/json.hpp"

namespace morvella::release {

std::string release_manifest(const ReleaseInfo& info) {
  using json::Value;
  const Value entry = Value::object(
      {{"signature", Value::string(info.signature_text)}, {"url", Value::string(info.url)}});
  // The archive goes under the release's platform key, which an unpacked program of that platform
  // takes; the Debian package, when there is one, under the same key with the bundle kind "deb",
  // which a program installed from the package asks for first. A program from the package is
  // never offered the archive under its own key: only a package updates it.
  Value platforms = Value::object({{info.platform, entry}});
  if (info.package) {
    platforms.members().emplace_back(
        info.platform + "-deb",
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
