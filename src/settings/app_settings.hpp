#pragma once
// The compiled-in configuration: `AppSettings` with its sections, `PackageIdentity`, icons and
// the front-end asset set. Fields not set by the product hold their empty or off values.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/window_definition.hpp"
#include "support/json.hpp"
#include "support/semver.hpp"

namespace morvella::settings {

enum class PagePattern { brownfield, isolation };

struct SecuritySettings {
  // A policy text or a directive map, as JSON; none adds no policy anywhere.
  std::optional<json::Value> content_security_policy;
  std::optional<json::Value> development_content_security_policy;
  bool freeze_prototypes = false;
  bool disable_asset_csp_modification = false;  // the flag form
  bool local_file_protocol_enabled = false;
  std::vector<std::string> local_file_protocol_paths;
  PagePattern pattern = PagePattern::brownfield;
  std::vector<json::Value> inline_capabilities;
  std::optional<json::Value> extra_response_headers;
};

struct ApplicationSection {
  std::vector<WindowDefinition> windows;
  std::optional<json::Value> tray_icon;
  bool macos_private_api = false;
  bool with_global_host = false;  // no global page-API scripts are injected
  SecuritySettings security;
};

struct BuildSection {
  std::optional<std::string> development_url;
  std::optional<std::string> frontend_location;  // none: no front end of the program's own
  std::optional<std::string> before_development_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_packaging_command;
  std::vector<std::string> features;
  std::vector<std::string> extra_watch_folders;
};

// Only steers the packaging tools; nothing reads it at run time.
struct PackagingSection {
  bool active = true;
  std::string targets = "all";
  std::vector<std::string> icons;
  std::optional<std::string> publisher, homepage, copyright, licence, licence_file, category;
  std::optional<std::string> short_description, long_description;
  std::string macos_minimum_system_version;
};

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse DNS; names the per-user directories
  std::optional<std::string> main_executable_name;
  ApplicationSection app;
  BuildSection build;
  PackagingSection packaging;
  // Component name → its settings entry, handed to the component at initialisation.
  std::map<std::string, json::Value> component_settings;

  // The entry of one component, or JSON null when it has none.
  json::Value component_entry(std::string_view component) const;
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Decoded 8-bit RGBA, straight alpha, row by row from the top.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The front-end files compiled into the program, with their content-security-policy hashes.
struct AssetSet {
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
  std::vector<std::string> global_csp_hashes;
  std::map<std::string, std::vector<std::string>, std::less<>> page_csp_hashes;

  const std::vector<std::uint8_t>* find(std::string_view path) const {
    auto it = files.find(path);
    return it == files.end() ? nullptr : &it->second;
  }
  bool empty() const { return files.empty(); }
};

// The 32 × 32 default window icon (4,096 bytes).
Icon default_window_icon();

}  // namespace morvella::settings
