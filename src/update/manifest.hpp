#pragma once
// The update manifest an endpoint returns, the choice of this machine's download in it, and the
// decision whether its version is offered.
//
// Static form (per-platform downloads):
//   {"version": "v1.2.0", "notes": "…", "pub_date": "2025-06-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/morvella.tar.gz",
//                                   "signature": "<Base64 minisign signature file>"}}}
// Dynamic form (no "platforms", or null): "url" and "signature" at the top level.
//
//   auto manifest = read_update_manifest(parsed_body);   // "missing field `version`", …
//   auto offer = decide_update(options, *manifest, parsed_body);
//   // Result<std::optional<UpdateOffer>>: nullopt when there is no update

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_types.hpp"
#include "support/json_reader.hpp"
#include "support/rfc3339.hpp"
#include "support/semver.hpp"
#include "support/url/url.hpp"
#include "update/updater_options.hpp"

namespace morvella::update {

// One download: the archive's URL and the Base64 text of its minisign signature file.
struct PlatformEntry {
  url::Url url;
  std::string signature;
};

// Names a platform: operating system "-" architecture, optionally "-" bundle kind.
using PlatformKey = std::string;

struct UpdateManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<OffsetDateTime> pub_date;
  // Present (possibly empty) in the static form.
  std::optional<std::map<PlatformKey, PlatformEntry>> platforms;
  // Present in the dynamic form; the static form ignores them (they stay empty).
  std::optional<url::Url> url;
  std::optional<std::string> signature;

  bool is_static() const { return platforms.has_value(); }
};

Status read_json(const json::Reader& r, const json::Value& v, PlatformEntry& out);

// Reads a parsed manifest; failure texts are those of the JSON reader, the version, date and
// URL parsers, and the two texts of the dynamic form.
Result<UpdateManifest> read_update_manifest(const json::Value& manifest);

// "1.2.0" from "v1.2.0", "vv1.2.0" and "1.2.0": every leading "v" is dropped first.
Result<SemVer> parse_manifest_version(std::string_view text);

// Whether `offered` is installed over `current` under `rule`.
bool is_update(const SemVer& current, const SemVer& offered, ComparisonRule rule);

// The keys tried without a target, in order: "linux-x86_64-app", "linux-x86_64" (operating
// system, architecture and bundle kind of the options).
std::vector<PlatformKey> fallback_platform_keys(const UpdaterOptions& options);

// The download of this machine: the dynamic form's, the target's entry, or the first fallback
// key's entry.
Result<PlatformEntry> choose_download(const UpdateManifest& manifest,
                                      const UpdaterOptions& options);

// The selected update, with what downloading and installing it needs.
struct UpdateOffer {
  std::string current_version;  // "1.0.0"
  std::string version;          // as parsed and written back: "1.2.0" for "v1.2.0"
  std::optional<OffsetDateTime> date;
  std::optional<std::string> notes;
  url::Url download_url;
  std::string signature;
  json::Value raw_manifest;   // members sorted by key, the later of two equal keys kept
  http::HttpHeaders headers;  // the check's headers, without the check's own "Accept"
  std::optional<url::Url> proxy;
  std::optional<std::chrono::milliseconds> timeout;  // never carried over from the check
  std::string public_key;
  std::filesystem::path install_location;
  // The caller allowed downgrades and this version is not newer than the current one: installing
  // it as root takes the install helper's route for older releases (installer.hpp).
  bool older_than_current = false;
};

// Chooses the download (whatever the versions say, so a missing platform is always reported),
// then decides: nullopt when the manifest's version is not an update under the options' rule.
Result<std::optional<UpdateOffer>> decide_update(const UpdaterOptions& options,
                                                 const UpdateManifest& manifest,
                                                 json::Value raw_manifest);

}  // namespace morvella::update
