/*
 * Gathers the settings, the current version and the caller's arguments into the options of one
 * update check, or returns the first error met; the shorter overload looks up the running
 * executable and hands over to the longer one.
 */
#include "update/updater_options.hpp"

#include "update/install_location.hpp"
#include "update/update_error.hpp"

namespace morvella::update {

Result<UpdaterOptions> build_updater_options(const UpdaterSettings& settings,
                                             const SemVer& current_version,
                                             CheckArguments arguments,
                                             const Result<std::filesystem::path>& executable) {
  // Comes before the path test, so when both inputs are bad the endpoint text is the one returned.
  if (settings.endpoints.empty()) return fail(std::string(texts::kNoEndpoints));
  if (!executable) return executable.error();
  UpdaterOptions options;
  options.install_location = MORVELLA_TRY(install_location_for(*executable));
  options.endpoints = settings.endpoints;
  options.current_version = current_version;
  options.bundle_kind = std::string(current_bundle_kind());
  options.target = std::move(arguments.target);
  options.headers = std::move(arguments.headers);
  options.timeout = arguments.timeout;
  options.proxy = std::move(arguments.proxy);
  options.rule = arguments.allow_downgrades ? ComparisonRule::different : ComparisonRule::newer;
  options.public_key = settings.pubkey;
  return options;
}

Result<UpdaterOptions> build_updater_options(const UpdaterSettings& settings,
                                             const SemVer& current_version,
                                             CheckArguments arguments) {
  // The path lookup below is an argument and would run before the callee's own endpoint test;
  // checking here first skips that work, while the error stays the same.
  if (settings.endpoints.empty()) return fail(std::string(texts::kNoEndpoints));
  return build_updater_options(settings, current_version, std::move(arguments),
                               current_executable_path());
}

}  // namespace morvella::update
