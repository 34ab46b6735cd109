#pragma once
// `AppContext`: everything the program is configured with, built once at start-up.
//
// The shipped program links `morvella_settings_shipped`, whose build_app_context() returns the
// product's context. A test or benchmark variant of the program links its own source file that
// defines build_app_context() instead, usually from shipped_choices() with a few values changed:
//
//   morvella::Result<AppContext> morvella::settings::build_app_context() {
//     ContextChoices choices = shipped_choices();
//     choices.web_app_url = "http://127.0.0.1:8123/";
//     choices.update_endpoints = {"https://127.0.0.1:8443/latest.json"};
//     choices.capabilities[0].permissions.push_back("window-state:default");
//     return make_app_context(choices);
//   }

#include <optional>
#include <string>
#include <vector>

#include "settings/access_data.hpp"
#include "settings/app_settings.hpp"

namespace morvella::settings {

struct AppContext {
  AppSettings settings;
  PackageIdentity package;
  Icon default_window_icon;
  std::optional<Icon> app_icon;  // none
  AssetSet assets;               // empty
  AccessData access;
};

// The compiled-in values a variant of the program may change.
struct ContextChoices {
  std::string web_app_url;
  std::string identifier;
  std::vector<std::string> update_endpoints;
  std::string updater_pubkey;
  std::vector<AccessCapability> capabilities;
  // Replaces the whole window list when set (the default is the one definition `main`).
  std::optional<std::vector<WindowDefinition>> windows;
};

// The product's values (product.hpp) and the shipped capability.
ContextChoices shipped_choices();

// Builds a complete context from the choices. Fails only when a capability names an unknown
// permission (never for the shipped choices); start-up treats that as a failed context build.
Result<AppContext> make_app_context(const ContextChoices& choices);

// Defined by exactly one linked source: shipped_context.cpp, or a variant's own.
Result<AppContext> build_app_context();

}  // namespace morvella::settings
