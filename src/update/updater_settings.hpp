#pragma once
// The updater's entry of the compiled-in component settings, read once when the component is
// initialised:
//
//   {"endpoints": ["https://…/latest.json"], "pubkey": "<Base64 of a minisign public key file>"}
//
//   auto settings = read_updater_settings(app_settings.component_entry("updater"));
//   if (!settings) return settings.error();
//   // "Error deserializing 'plugins.updater' within your Host configuration: missing field
//   // `pubkey`"
//
// Members may be spelled in camel case or with hyphens; giving one twice fails. Endpoints must be
// absolute https URLs. The three "dangerous…" flags are read for compatibility with existing
// configurations and have no effect: certificates and host names are always verified and
// endpoints always use https.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reader.hpp"
#include "support/result.hpp"
#include "support/url/url.hpp"

namespace morvella::update {

// Size limits of what the updater reads, fixed in the program rather than the settings: a
// release server (or whoever answers in its name) must not make the program hold more.
// The manifest is a short JSON document.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{4} << 20;  // 4 MiB
// The archive is held in memory whole, and an installed application is far smaller.
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{1} << 30;  // 1 GiB

// Installer settings for another operating system: read and validated, not used here.
enum class WindowsInstallMode { basic_ui, quiet, passive };

struct WindowsUpdaterSettings {
  std::vector<std::string> installer_args;
  std::optional<WindowsInstallMode> install_mode;
};

struct UpdaterSettings {
  std::vector<url::Url> endpoints;  // asked in this order
  std::string pubkey;               // Base64 of a minisign public key file
  std::optional<WindowsUpdaterSettings> windows;
  // Accepted and ignored.
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
};

Status read_json(const json::Reader& r, const json::Value& v, WindowsUpdaterSettings& out);
Status read_json(const json::Reader& r, const json::Value& v, UpdaterSettings& out);

// Reads the settings entry; a failure carries the component initialisation text.
Result<UpdaterSettings> read_updater_settings(const json::Value& entry);

// "Error deserializing 'plugins.{component}' within your Host configuration: {text}".
std::string component_settings_failure(std::string_view component, std::string_view text);

}  // namespace morvella::update
