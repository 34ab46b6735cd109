#pragma once
// The update check: asks the endpoints in order for the manifest, reads it, chooses this
// machine's download and decides whether its version is offered.
//
//   auto options = build_updater_options(settings, identity.version, std::move(arguments));
//   if (!options) return options.error();
//   Result<std::optional<UpdateOffer>> outcome = check_for_update(*options);
//   // error: the text for the page; nullopt: no update; otherwise the offer
//
// A check blocks its thread for the network exchanges, so it runs as a task on the runtime's
// workers (check_for_update_async), and ends at once when the runtime's stop request is raised.
// A manifest longer than kMaxManifestBytes is refused unread. Nothing is kept between checks.

#include <optional>
#include <stop_token>
#include <string>

#include "platform/http/proxy.hpp"
#include "support/result.hpp"
#include "support/task_runtime.hpp"
#include "update/manifest.hpp"
#include "update/updater_options.hpp"

namespace morvella::update {

using CheckOutcome = Result<std::optional<UpdateOffer>>;

// The endpoint with its template variables replaced, as text (not yet parsed): the path forms
// ("%7B%7Bcurrent_version%7D%7D", …) first, then the plain forms ("{{current_version}}", …).
std::string expand_endpoint(const url::Url& endpoint, const UpdaterOptions& options);

// Runs the check on the calling thread; `stop` ends it early. `environment` supplies the proxy
// variables.
CheckOutcome check_for_update(const UpdaterOptions& options, std::stop_token stop = {},
                              http::EnvironmentLookup environment = http::process_environment());

// Runs the check on a worker of `runtime`, watching the runtime's stop request.
Task<CheckOutcome> check_for_update_async(TaskRuntime& runtime, UpdaterOptions options);

}  // namespace morvella::update
