/*
 * Checks manifest reading, version comparison, platform choice and the final offer, mostly through
 * tables of JSON text and expected outcome. The helpers expand a placeholder entry, parse the text
 * and hand it to read_update_manifest, so the tests exercise the real JSON reader. Successes and
 * failures are folded into one string where possible, which pins the exact error texts too. Base
 * options come from one builder, and tests change only the fields they are about.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace morvella::update {
namespace {

// A complete, valid entry that replaces the word ENTRY in the test texts, so rows show only what
// matters to them.
constexpr const char* kEntry = R"({"url": "https://dl.example/a.tar.gz", "signature": "c2ln"})";

// Replaces each ENTRY, 5 being the length of that word. The search restarts from the beginning
// after a replacement, so kEntry itself must never contain the word or the loop would not end.
std::string with_entry(const std::string& text) {
  std::string out = text;
  for (std::size_t at = out.find("ENTRY"); at != std::string::npos; at = out.find("ENTRY")) {
    out.replace(at, 5, kEntry);
  }
  return out;
}

// The "bad test JSON" prefix separates a typo in a test's own text from a failure of the manifest
// reader.
Result<UpdateManifest> read(const std::string& text) {
  auto value = json::parse(with_entry(text));
  if (!value) return fail("bad test JSON: " + value.error().message);
  return read_update_manifest(*value);
}

// Folds a result into one comparable string: "1.2.0 static" for a manifest with platforms, or the
// bare error message. The version is written back from its parsed form, so "vv1.2.0" shows as
// "1.2.0".
std::string outcome(const std::string& text) {
  auto manifest = read(text);
  if (!manifest) return manifest.error().message;
  return to_string(manifest->version) + (manifest->is_static() ? " static" : " dynamic");
}

// `current` must be a valid version, since the parse result is dereferenced unchecked. Operating
// system, architecture and bundle kind keep the defaults of UpdaterOptions, which the platform
// tests rely on.
UpdaterOptions options(std::string current = "1.0.0", ComparisonRule rule = ComparisonRule::newer,
                       std::optional<std::string> target = std::nullopt) {
  UpdaterOptions o;
  o.current_version = *parse_semver(current);
  o.rule = rule;
  o.target = std::move(target);
  o.public_key = "key";
  o.install_location = "/Applications/Morvella.app";
  return o;
}

TEST(Manifest, Reading) {
  struct Case {
    const char* json;
    std::string outcome;
  };
  // The accepted rows come first, then the failures. "v" gives the same error as an empty version
  // because the prefix is dropped before parsing. Two top-level `url` members pass in the static
  // form because the record has no such field there, whereas `version` beside its alias `name` is
  // a duplicate. With `platforms` null or absent, the same bad `url` values that the static rows
  // tolerate become errors.
  const Case cases[] = {
      {R"({"version": "1.2.0", "platforms": {"darwin-x86_64": ENTRY}})", "1.2.0 static"},
      {R"({"version": "v1.2.0", "platforms": {}})", "1.2.0 static"},
      {R"({"version": "vv1.2.0", "platforms": {}})", "1.2.0 static"},
      {R"({"name": "1.2.0-rc.1+b7", "platforms": {}})", "1.2.0-rc.1+b7 static"},
      {R"({"version": "1.2.0", "url": "https://dl.example/a", "signature": "s"})", "1.2.0 dynamic"},
      {R"({"version": "1.2.0", "platforms": null, "url": "https://dl.example/a",
           "signature": "s"})",
       "1.2.0 dynamic"},
      {R"({"version": "1.2.0", "notes": null, "pub_date": null, "platforms": {}, "x": [1]})",
       "1.2.0 static"},
      // The static form ignores a top-level url and signature, whatever they hold.
      {R"({"version": "1.2.0", "platforms": {}, "signature": "s"})", "1.2.0 static"},
      {R"({"version": "1.2.0", "url": "a.tar.gz", "platforms": {}})", "1.2.0 static"},
      {R"({"version": "1.2.0", "url": 5, "signature": ["s"], "platforms": {}})", "1.2.0 static"},
      {R"({"version": "1.2.0", "platforms": {}, "url": null, "url": {}, "signature": false})",
       "1.2.0 static"},
      {R"({"version": "1.2.0", "url": "https://dl.example/a", "signature": "s",
           "platforms": {"darwin-x86_64": ENTRY}})",
       "1.2.0 static"},
      // Failures.
      {R"({"platforms": {}})", "missing field `version`"},
      {R"({"version": "1.2.0", "name": "1.2.0", "platforms": {}})", "duplicate field `version`"},
      {R"({"version": "", "platforms": {}})", "empty string, expected a semver version"},
      {R"({"version": "v", "platforms": {}})", "empty string, expected a semver version"},
      {R"({"version": "V1.2.0", "platforms": {}})",
       "unexpected character 'V' while parsing major version number"},
      {R"({"version": " 1.2.0", "platforms": {}})",
       "unexpected character ' ' while parsing major version number"},
      {R"({"version": 1, "platforms": {}})", "invalid type: integer `1`, expected a string"},
      {R"({"version": "1.2.0", "notes": 5, "platforms": {}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"version": "1.2.0", "pub_date": "2025-06-01", "platforms": {}})",
       "invalid value for `pub_date`: expected 'T' between the date and the time"},
      {R"({"version": "1.2.0", "pub_date": 20250601, "platforms": {}})",
       "invalid type: integer `20250601`, expected a string"},
      {R"({"version": "1.2.0"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.2.0", "platforms": null, "signature": "s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "1.2.0", "url": "https://dl.example/a"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.2.0", "url": "a.tar.gz", "signature": "s"})",
       "relative URL without a base"},
      {R"({"version": "1.2.0", "url": 5, "signature": "s", "platforms": null})",
       "invalid type: integer `5`, expected a string"},
      {R"({"version": "1.2.0", "url": "https://dl.example/a", "signature": 1})",
       "invalid type: integer `1`, expected a string"},
      {R"({"version": "1.2.0", "platforms": []})", "invalid type: sequence, expected a map"},
      {R"({"version": "1.2.0", "platforms": {"darwin-x86_64": {"url": "https://d/a"}}})",
       "missing field `signature`"},
      {R"({"version": "1.2.0", "platforms": {"darwin-x86_64": {"signature": "s"}}})",
       "missing field `url`"},
      {R"({"version": "1.2.0", "platforms": {"darwin-x86_64": {"url": "/a", "signature": "s"}}})",
       "relative URL without a base"},
      // Another platform's incomplete entry spoils the whole manifest.
      {R"({"version": "1.2.0", "platforms": {"darwin-x86_64-app": ENTRY,
           "linux-x86_64": {"url": "https://dl.example/l"}}})",
       "missing field `signature`"},
      {R"({"version": "1.2.0", "platforms": {"darwin-x86_64": null}})",
       "invalid type: null, expected struct PlatformEntry"},
      {R"([1])", "invalid type: sequence, expected struct UpdateManifest"},
      {R"("1.2.0")", "invalid type: string \"1.2.0\", expected struct UpdateManifest"},
  };
  // EXPECT keeps going after a mismatch, so one run shows all failing rows; the printed JSON still
  // has ENTRY unexpanded.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.json), c.outcome) << c.json;
}

// Runs each version pair under both rules, since they part ways on downgrades: 1.0.0 to 0.9.9 is
// different but not newer.
TEST(Manifest, ComparisonRules) {
  struct Case {
    const char* current;
    const char* offered;
    // The two flags are the expected results of is_update under the rule of the same name.
    bool newer;
    bool different;
  };
  // Numeric identifiers compare as numbers, so 1.0.0-rc.2 to 1.0.0-rc.11 is newer although "11"
  // sorts before "2" as text. A numeric identifier ranks below an alphanumeric one, so 1.0.0-alpha
  // to 1.0.0-1 is not newer. Build metadata counts under both rules, which is why 1.0.0+10 and
  // 1.0.0+010 are distinct versions here.
  const Case cases[] = {
      {"1.0.0", "1.0.0", false, false},
      {"1.0.0", "1.0.1", true, true},
      {"1.0.0", "0.9.9", false, true},
      {"1.0.0", "1.0.0+1", true, true},  // equal precedence: build metadata decides
      {"1.0.0+2", "1.0.0+10", true, true},
      {"1.0.0+10", "1.0.0+010", true, true},  // fewer leading zeros first
      {"1.0.0+010", "1.0.0+10", false, true},
      {"1.0.0", "1.0.0-beta", false, true},
      {"1.0.0", "1.0.1-alpha", true, true},
      {"1.0.0-alpha", "1.0.0-alpha.1", true, true},
      {"1.0.0-alpha.beta", "1.0.0-beta", true, true},
      {"1.0.0-rc.1", "1.0.0-rc.11", true, true},
      {"1.0.0-rc.2", "1.0.0-rc.11", true, true},
      {"1.0.0-2", "1.0.0-10", true, true},
      {"1.0.0-alpha", "1.0.0-1", false, true},
      {"1.10.0", "1.9.0", false, true},
  };
  for (const Case& c : cases) {
    // The versions in the table must all parse, because the results are dereferenced without a
    // check.
    const SemVer current = *parse_semver(c.current);
    const SemVer offered = *parse_semver(c.offered);
    EXPECT_EQ(is_update(current, offered, ComparisonRule::newer), c.newer)
        << c.current << " -> " << c.offered;
    EXPECT_EQ(is_update(current, offered, ComparisonRule::different), c.different)
        << c.current << " -> " << c.offered;
  }
}

// The rows spell out linux-x86_64 while options() leaves the architecture at its default, so they
// hold only where that default is x86_64.
TEST(Manifest, PlatformChoice) {
  // One manifest for the company's macOS and Linux builds: each takes its own entry.
  const std::string both = R"({"darwin-x86_64": {"url": "https://d/mac", "signature": "s"},
      "linux-x86_64": {"url": "https://d/linux", "signature": "s"},
      "linux-x86_64-deb": {"url": "https://d/deb", "signature": "s"}})";
  // Has neither Linux key, so both fallbacks miss and the error has to list them in the order
  // tried.
  const std::string only_darwin = R"({"darwin-x86_64": {"url": "https://d/mac", "signature": "s"},
      "darwin-x86_64-app": {"url": "https://d/mac-app", "signature": "s"}})";
  // Builds the expected message for a bundle kind; "deb" lists "linux-x86_64-deb" and then
  // "linux-x86_64".
  const auto fallback_error = [](const std::string& kind) {
    return "None of the fallback platforms `[\"linux-x86_64-" + kind +
           "\", \"linux-x86_64\"]` were found in the response `platforms` object";
  };
  struct Case {
    std::string platforms;
    std::string bundle_kind;
    std::optional<std::string> target;
    // Holds the chosen URL or, for a failing row, the error message.
    std::string chosen;
  };
  // With `both`, "app" has no key of its own and falls to linux-x86_64, while "deb" matches its
  // first key. The row that lists the bare key before the "-app" key still yields the "-app"
  // download: the order of the fallback keys decides, not the order in the manifest.
  const Case cases[] = {
      {both, "app", {}, "https://d/linux"},
      {both, "deb", {}, "https://d/deb"},
      {only_darwin, "app", {}, fallback_error("app")},
      {only_darwin, "deb", {}, fallback_error("deb")},
      {R"({"linux-x86_64-app": {"url": "https://d/app", "signature": "s"}})",
       "app",
       {},
       "https://d/app"},
      {R"({"linux-x86_64": {"url": "https://d/bare", "signature": "s"},
           "linux-x86_64-app": {"url": "https://d/app", "signature": "s"}})",
       "app",
       {},
       "https://d/app"},
      {R"({"linux-aarch64": {"url": "https://d/arm", "signature": "s"}})",
       "app",
       {},
       fallback_error("app")},
      {R"({})", "app", {}, fallback_error("app")},
      {both, "app", "darwin-x86_64", "https://d/mac"},
      // A target never falls back.
      {both, "app", "linux-universal",
       "the platform `linux-universal` was not found in the response `platforms` object"},
  };
  for (const Case& c : cases) {
    auto manifest = read(R"({"version": "2.0.0", "platforms": )" + c.platforms + "}");
    // Stops the test here because the manifest is dereferenced next; a failure means the row's
    // JSON is wrong, not the choice.
    ASSERT_TRUE(manifest) << manifest.error().message;
    UpdaterOptions chosen_for = options("1.0.0", ComparisonRule::newer, c.target);
    chosen_for.bundle_kind = c.bundle_kind;
    auto chosen = choose_download(*manifest, chosen_for);
    EXPECT_EQ(chosen ? chosen->url.href() : chosen.error().message, c.chosen)
        << c.platforms << " " << c.bundle_kind;
  }
}

// The operating system is compared with a literal but the architecture with its constant, so this
// test holds on other architectures too. The build's key carries no bundle kind, like the second
// fallback key.
TEST(Manifest, TheBuildsPlatformIsItsOwn) {
  EXPECT_EQ(kOperatingSystem, "linux");
  EXPECT_EQ(options().operating_system, "linux");
  EXPECT_EQ(build_platform_key(), "linux-" + std::string(kArchitecture));
}

// Version 0.5.0 is no update for 1.0.0 under `newer`, yet the missing platform must still surface
// as an error instead of a quiet "no update".
TEST(Manifest, MissingPlatformIsReportedEvenWithoutAnUpdate) {
  auto manifest = read(R"({"version": "0.5.0", "platforms": {"darwin-x86_64": ENTRY}})");
  ASSERT_TRUE(manifest);
  auto decided = decide_update(options(), *manifest, json::Value::object({}));
  ASSERT_FALSE(decided);
  EXPECT_EQ(decided.error().message,
            "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were "
            "found in the response `platforms` object");

  // The same old version, now with a matching entry: the call succeeds and the optional inside is
  // empty.
  auto older = read(R"({"version": "0.5.0", "platforms": {"linux-x86_64": ENTRY}})");
  ASSERT_TRUE(older);
  auto none = decide_update(options(), *older, json::Value::object({}));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Only the rule changes here, and the same manifest turns into an offer of the older version.
  auto downgrade = decide_update(options("1.0.0", ComparisonRule::different), *older, {});
  ASSERT_TRUE(downgrade && *downgrade);
  EXPECT_EQ((*downgrade)->version, "0.5.0");
}

TEST(Manifest, OfferCarriesTheManifestAndTheOptions) {
  // `zeta` and `alpha` are members the reader does not know, and the keys are out of order on both
  // levels, to show that the raw manifest keeps such members and is sorted inside nested objects
  // too.
  const std::string text = with_entry(R"({
    "zeta": {"b": 1, "a": [true, null]},
    "version": "v1.2.0",
    "notes": "Faster tables",
    "pub_date": "2025-06-01T10:00:00+05:30",
    "platforms": {"linux-x86_64-app": ENTRY},
    "alpha": 1.5
  })");
  auto value = json::parse(text);
  ASSERT_TRUE(value);
  auto manifest = read_update_manifest(*value);
  ASSERT_TRUE(manifest);
  UpdaterOptions o = options();
  o.headers.set("Authorization", "Bearer t");
  o.proxy = *url::parse("http://proxy.example:8080/");
  // Set on purpose, so that the empty timeout checked below proves it is not copied from the
  // options.
  o.timeout = std::chrono::milliseconds(5000);
  // Passes a copy of the parsed value, because decide_update takes the raw manifest by value and
  // sorts its own.
  auto decided = decide_update(o, *manifest, *value);
  // Checks both layers, the result and the optional inside it, before the double dereference
  // below.
  ASSERT_TRUE(decided && *decided);
  const UpdateOffer& offer = **decided;
  EXPECT_EQ(offer.current_version, "1.0.0");
  EXPECT_EQ(offer.version, "1.2.0");
  ASSERT_TRUE(offer.date);
  // The offset +05:30 is 5 * 60 + 30 = 330 minutes.
  EXPECT_EQ(offer.date->offset_minutes, 330);
  EXPECT_EQ(offer.notes, "Faster tables");
  EXPECT_EQ(offer.download_url.href(), "https://dl.example/a.tar.gz");
  EXPECT_EQ(offer.signature, "c2ln");
  // Set as "Authorization" and read in lowercase, so the lookup must ignore case.
  EXPECT_EQ(offer.headers.get("authorization"), "Bearer t");
  EXPECT_EQ(offer.proxy->href(), "http://proxy.example:8080/");
  EXPECT_FALSE(offer.timeout);
  EXPECT_EQ(offer.public_key, "key");
  EXPECT_EQ(offer.install_location, "/Applications/Morvella.app");
  // Unknown members stay; objects are written in key order, the version as the manifest had it.
  EXPECT_EQ(json::write_compact(offer.raw_manifest),
            R"({"alpha":1.5,"notes":"Faster tables","platforms":{"linux-x86_64-app":)"
            R"({"signature":"c2ln","url":"https://dl.example/a.tar.gz"}},)"
            R"("pub_date":"2025-06-01T10:00:00+05:30","version":"v1.2.0",)"
            R"("zeta":{"a":[true,null],"b":1}})");
}

// A null `platforms` selects the dynamic form, so the top-level URL and signature are the
// download.
TEST(Manifest, DynamicFormOffersItsOwnUrl) {
  auto manifest = read(R"({"version": "1.1.0", "url": "https://dl.example/dyn.tar.gz",
                           "signature": "sig", "platforms": null})");
  ASSERT_TRUE(manifest);
  // The target matches nothing, but the dynamic form returns its download before targets are
  // looked at, so no platform error arises.
  auto decided = decide_update(options("1.0.0", ComparisonRule::newer, "anything"), *manifest, {});
  ASSERT_TRUE(decided && *decided);
  EXPECT_EQ((*decided)->download_url.href(), "https://dl.example/dyn.tar.gz");
  EXPECT_EQ((*decided)->signature, "sig");
}

}  // namespace
}  // namespace morvella::update
