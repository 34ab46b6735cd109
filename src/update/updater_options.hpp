#pragma once
// The options of one update check, made from the settings, the product's version and the
// arguments of the check command.
//
//   CheckArguments args;
//   args.headers.set("Authorization", "Bearer …");   // a later value replaces an earlier one
//   args.allow_downgrades = true;
//   auto options = build_updater_options(settings, identity.version, std::move(args));
//   // "Updater does not have any endpoints set." / executable path texts /
//   // "Failed to determine updater package extract path."

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_types.hpp"
#include "support/result.hpp"
#include "support/semver.hpp"
#include "support/url/url.hpp"
#include "update/platform_key.hpp"
#include "update/updater_settings.hpp"

namespace morvella::update {

// newer: only a greater version is offered; different: any other version (downgrades allowed).
enum class ComparisonRule { newer, different };

// What the caller of a check may choose.
struct CheckArguments {
  http::HttpHeaders headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<url::Url> proxy;
  std::optional<std::string> target;
  bool allow_downgrades = false;
};

struct UpdaterOptions {
  std::vector<url::Url> endpoints;
  SemVer current_version;
  std::string operating_system{kOperatingSystem};
  std::string architecture{kArchitecture};
  std::string bundle_kind = "app";
  std::optional<std::string> target;
  http::HttpHeaders headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<url::Url> proxy;
  ComparisonRule rule = ComparisonRule::newer;
  std::string public_key;
  std::filesystem::path install_location;
};

// Uses the running executable's path and bundle marker.
Result<UpdaterOptions> build_updater_options(const UpdaterSettings& settings,
                                             const SemVer& current_version,
                                             CheckArguments arguments);

// The same with the executable path given (or the failure to find it).
Result<UpdaterOptions> build_updater_options(const UpdaterSettings& settings,
                                             const SemVer& current_version,
                                             CheckArguments arguments,
                                             const Result<std::filesystem::path>& executable);

}  // namespace morvella::update
