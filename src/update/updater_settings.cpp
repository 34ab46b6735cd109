/*
 * Reads the updater's settings entry from JSON into typed settings and wraps a failure in the text
 * reported for the component. read_updater_settings starts the reader, which reaches the read_json
 * overloads; the one for the whole entry checks each endpoint as it is read and takes in the
 * optional Windows part.
 */
#include "update/updater_settings.hpp"

#include "update/update_error.hpp"

namespace morvella::update {
namespace {

// An endpoint: an absolute URL whose scheme is exactly "https".
Status read_endpoint(const json::Reader& r, const json::Value& v, url::Url& out) {
  std::string text;
  MORVELLA_TRY(json::read(r, v, text));
  auto parsed = url::parse(text);
  if (!parsed) return r.custom(v, parsed.error().message);
  if (parsed->scheme != "https") return r.custom(v, std::string(texts::kInsecureEndpoint));
  out = std::move(*parsed);
  return {};
}

}  // namespace

Status read_json(const json::Reader& r, const json::Value& v, WindowsUpdaterSettings& out) {
  json::Record rec(r, v, "struct WindowsConfig");
  rec.optional("installerArgs", out.installer_args).alias("installer-args");
  rec.field("installMode",
            [&](const json::Reader& r, const json::Value& v) -> Status {
              // The index is cast straight to the enum, so this list must keep the order of
              // WindowsInstallMode: "quiet" is index 1 and becomes quiet.
              const std::size_t index =
                  MORVELLA_TRY(json::read_variant(r, v, {"basicUi", "quiet", "passive"}));
              out.install_mode = static_cast<WindowsInstallMode>(index);
              return {};
            })
      .alias("install-mode");
  return rec.finish();
}

Status read_json(const json::Reader& r, const json::Value& v, UpdaterSettings& out) {
  json::Record rec(r, v, "struct Config");
  // The member may be absent, which leaves the list empty; build_updater_options then refuses to
  // build options.
  rec.field("endpoints", [&](const json::Reader& r, const json::Value& v) -> Status {
    if (!v.is_array()) return r.invalid_type(v, "a sequence");
    // Filled apart and moved over at the end, so one bad endpoint leaves the output list
    // untouched.
    std::vector<url::Url> endpoints;
    for (const json::Value& item : v.items()) {
      url::Url endpoint;
      MORVELLA_TRY(read_endpoint(r, item, endpoint));
      endpoints.push_back(std::move(endpoint));
    }
    out.endpoints = std::move(endpoints);
    return {};
  });
  rec.required("pubkey", out.pubkey);
  rec.optional("windows", out.windows);
  // These flags are only stored; read_endpoint does not consult them, so the https rule holds
  // whatever they say.
  rec.optional("dangerousInsecureTransportProtocol", out.dangerous_insecure_transport_protocol)
      .alias("dangerous-insecure-transport-protocol");
  rec.optional("dangerousAcceptInvalidCerts", out.dangerous_accept_invalid_certs)
      .alias("dangerous-accept-invalid-certs");
  rec.optional("dangerousAcceptInvalidHostnames", out.dangerous_accept_invalid_hostnames)
      .alias("dangerous-accept-invalid-hostnames");
  return rec.finish();
}

std::string component_settings_failure(std::string_view component, std::string_view text) {
  return "Error deserializing 'plugins." + std::string(component) +
         "' within your Host configuration: " + std::string(text);
}

Result<UpdaterSettings> read_updater_settings(const json::Value& entry) {
  auto settings = json::read_value<UpdaterSettings>(entry);
  if (!settings) return fail(component_settings_failure("updater", settings.error().message));
  return settings;
}

}  // namespace morvella::update
