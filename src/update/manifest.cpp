/*
 * Turns a parsed manifest into an update offer, an empty result or an error. read_update_manifest
 * settles first whether the JSON has per-platform downloads and, for the dynamic form, insists on
 * a URL and a signature. choose_download relies on that check when it dereferences both.
 * decide_update joins the chosen download with the version comparison and copies in the options
 * that the later download and installation need.
 */
#include "update/manifest.hpp"

#include "update/update_error.hpp"

namespace morvella::update {
namespace {

// Reports a URL parser failure through the reader against `v`, like a type error; `out` is written
// only on success.
Status read_url(const json::Reader& r, const json::Value& v, url::Url& out) {
  std::string text;
  MORVELLA_TRY(json::read(r, v, text));
  auto parsed = url::parse(text);
  if (!parsed) return r.custom(v, parsed.error().message);
  out = std::move(*parsed);
  return {};
}

}  // namespace

// Only a lowercase "v" is dropped, so "V1.2.0" fails in parse_semver, and a lone "v" fails there
// as an empty string.
Result<SemVer> parse_manifest_version(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return parse_semver(text);
}

// Reads the values of the `platforms` map, so one incomplete entry fails the whole manifest, even
// if it is for another platform.
Status read_json(const json::Reader& r, const json::Value& v, PlatformEntry& out) {
  json::Record rec(r, v, "struct PlatformEntry");
  rec.field("url",
            [&](const json::Reader& r, const json::Value& v) { return read_url(r, v, out.url); })
      .required();
  rec.required("signature", out.signature);
  return rec.finish();
}

Result<UpdateManifest> read_update_manifest(const json::Value& manifest) {
  const json::Reader r(false);
  UpdateManifest out;
  json::Record rec(r, manifest, "struct UpdateManifest");
  // "name" fills the same field, so a manifest with both members fails as a duplicate `version`.
  rec.field("version",
            [&](const json::Reader& r, const json::Value& v) -> Status {
              std::string text;
              MORVELLA_TRY(json::read(r, v, text));
              auto version = parse_manifest_version(text);
              if (!version) return r.custom(v, version.error().message);
              out.version = std::move(*version);
              return {};
            })
      .alias("name")
      .required();
  rec.optional("notes", out.notes);
  // Reading into an optional lets null pass as no date, while a number still fails as a wrong
  // type.
  rec.field("pub_date", [&](const json::Reader& r, const json::Value& v) -> Status {
    std::optional<std::string> text;
    MORVELLA_TRY(json::read(r, v, text));
    if (!text) return {};
    auto date = parse_rfc3339(*text);
    if (!date) return r.custom(v, "invalid value for `pub_date`: " + date.error().message);
    out.pub_date = *date;
    return {};
  });
  rec.optional("platforms", out.platforms);
  // The top-level "url" and "signature" belong to the dynamic form; the static form ignores
  // them like any unknown member, whatever they hold.
  const json::Value* platforms = manifest.is_object() ? manifest.find("platforms") : nullptr;
  // The form is read from the raw value because it decides which fields the record knows. An empty
  // `platforms` object still counts as static.
  if (!platforms || platforms->is_null()) {
    rec.field("url", [&](const json::Reader& r, const json::Value& v) -> Status {
      // A null URL counts as absent and ends in the missing-URL error below.
      if (v.is_null()) return {};
      url::Url url;
      MORVELLA_TRY(read_url(r, v, url));
      out.url = std::move(url);
      return {};
    });
    rec.optional("signature", out.signature);
  }
  // Reader errors come first: a numeric signature is reported as a wrong type, not as missing.
  MORVELLA_TRY(rec.finish());
  if (!out.is_static()) {
    if (!out.url) return fail(std::string(texts::kMissingUrl));
    if (!out.signature) return fail(std::string(texts::kMissingSignature));
  }
  return out;
}

// `different` also accepts older versions. `newer` needs a strictly greater one, with build
// metadata breaking ties: 1.0.0 to 1.0.0+1 is an update.
bool is_update(const SemVer& current, const SemVer& offered, ComparisonRule rule) {
  if (rule == ComparisonRule::different) return !(offered == current);
  return compare_with_build(offered, current) > 0;
}

// Order matters: choose_download takes the first key present, so the bundle-specific one must
// lead.
std::vector<PlatformKey> fallback_platform_keys(const UpdaterOptions& options) {
  const std::string base = options.operating_system + "-" + options.architecture;
  return {base + "-" + options.bundle_kind, base};
}

Result<PlatformEntry> choose_download(const UpdateManifest& manifest,
                                      const UpdaterOptions& options) {
  if (!manifest.is_static()) return PlatformEntry{*manifest.url, *manifest.signature};
  const std::map<PlatformKey, PlatformEntry>& platforms = *manifest.platforms;
  if (options.target) {
    auto found = platforms.find(*options.target);
    if (found == platforms.end()) {
      return fail("the platform `" + *options.target +
                  "` was not found in the response `platforms` object");
    }
    return found->second;
  }
  const std::vector<PlatformKey> keys = fallback_platform_keys(options);
  std::string tried;
  for (const PlatformKey& key : keys) {
    auto found = platforms.find(key);
    if (found != platforms.end()) return found->second;
    tried += (tried.empty() ? "\"" : ", \"") + key + "\"";
  }
  return fail("None of the fallback platforms `[" + tried +
              "]` were found in the response `platforms` object");
}

Result<std::optional<UpdateOffer>> decide_update(const UpdaterOptions& options,
                                                 const UpdateManifest& manifest,
                                                 json::Value raw_manifest) {
  const bool wanted = is_update(options.current_version, manifest.version, options.rule);
  PlatformEntry download = MORVELLA_TRY(choose_download(manifest, options));
  // An empty optional is a success without an update, distinct from a failed Result.
  if (!wanted) return std::optional<UpdateOffer>();
  UpdateOffer offer;
  offer.current_version = to_string(options.current_version);
  offer.version = to_string(manifest.version);
  offer.date = manifest.pub_date;
  offer.notes = manifest.notes;
  offer.download_url = std::move(download.url);
  offer.signature = std::move(download.signature);
  offer.raw_manifest = json::sorted_by_key(std::move(raw_manifest));
  offer.headers = options.headers;
  offer.proxy = options.proxy;
  offer.public_key = options.public_key;
  offer.install_location = options.install_location;
  // Tests against `newer` whatever the options' rule is: going from 1.0.0 to 0.5.0 under
  // `different` sets it.
  offer.older_than_current =
      !is_update(options.current_version, manifest.version, ComparisonRule::newer);
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace morvella::update
