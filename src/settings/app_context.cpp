// Assembles `AppSettings`, `PackageIdentity`, the icons, the asset set and the access data.

#include "settings/app_context.hpp"

#include "settings/product.hpp"

namespace morvella::settings {

// Returns a copy, so the result stays usable after the settings are gone. The name is turned into
// a std::string because this map's default comparison cannot look up a string_view.
json::Value AppSettings::component_entry(std::string_view component) const {
  auto it = component_settings.find(std::string(component));
  return it == component_settings.end() ? json::Value() : it->second;
}

// Leaves `windows` unset, which makes make_settings() build the single `main` window from
// web_app_url.
ContextChoices shipped_choices() {
  ContextChoices choices;
  choices.web_app_url = std::string(product::kWebAppUrl);
  choices.identifier = std::string(product::kIdentifier);
  choices.update_endpoints = {std::string(product::kUpdateEndpoint)};
  choices.updater_pubkey = std::string(product::kUpdaterPublicKey);
  choices.capabilities = {shipped_capability()};
  return choices;
}

namespace {

// Only the identifier, windows and updater values follow the choices. Product name and version are
// fixed, so a variant keeps them.
AppSettings make_settings(const ContextChoices& choices) {
  AppSettings s;
  s.product_name = std::string(product::kProductName);
  s.version = std::string(product::kVersion);
  s.identifier = choices.identifier;

  // A window list that is set wins completely: web_app_url is then ignored, and an empty list
  // means no windows at all.
  if (choices.windows) {
    s.app.windows = *choices.windows;
  } else {
    // The definition already holds the product's URL. It is overwritten so that a variant's
    // web_app_url takes effect while size and title stay the same.
    WindowDefinition main = main_window_definition();
    main.url = WindowUrl::external(choices.web_app_url);
    s.app.windows = {std::move(main)};
  }

  s.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.icns", "icons/icon.ico"};
  s.packaging.macos_minimum_system_version = "10.13";

  std::vector<json::Value> endpoints;
  for (const auto& endpoint : choices.update_endpoints) {
    endpoints.push_back(json::Value::string(endpoint));
  }
  s.component_settings["updater"] = json::Value::object({
      {"endpoints", json::Value::array(std::move(endpoints))},
      {"pubkey", json::Value::string(choices.updater_pubkey)},
  });
  return s;
}

PackageIdentity make_identity() {
  PackageIdentity p;
  p.name = std::string(product::kProductName);
  // Repeats kVersion as numbers, so the two must be changed together.
  p.version = SemVer{1, 0, 0, "", ""};
  p.description = std::string(product::kDescription);
  p.package_name = std::string(product::kPackageName);
  return p;
}

}  // namespace

Result<AppContext> make_app_context(const ContextChoices& choices) {
  AppContext context;
  context.settings = make_settings(choices);
  context.package = make_identity();
  context.default_window_icon = default_window_icon();
  // An unresolved permission returns its error from here, and the partly filled context is
  // dropped.
  context.access = MORVELLA_TRY(resolve_access(choices.capabilities, build_permission_catalogue()));
  return context;
}

}  // namespace morvella::settings
