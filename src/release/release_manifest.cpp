#include "release/release_manifest.hpp"

#include "support/json.hpp"

namespace morvella::release {

std::string release_manifest(const ReleaseInfo& info) {
  using json::Value;
  const Value entry = Value::object(
      {{"signature", Value::string(info.signature_text)}, {"url", Value::string(info.url)}});
  Value platforms = Value::object({{info.platform, entry}});
  const Value manifest =
      Value::object({{"version", Value::string(info.version)},
                     {"notes", info.notes ? Value::string(*info.notes) : Value()},
                     {"pub_date", Value::string(info.pub_date)},
                     {"platforms", std::move(platforms)}});
  return json::write_pretty(manifest) + "\n";
}

}  // namespace morvella::release
