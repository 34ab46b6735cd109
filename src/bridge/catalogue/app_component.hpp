#pragma once
// The `app` component: who the application is (name, version, identifier), which package it
// was installed from and the version of this desktop-shell layer.
//
//   store.add(make_app_component(AppFacts::of(context, update::current_bundle_kind())));
//   // page: await invoke('plugin:app|version')   → "1.0.0"

#include <string>
#include <string_view>

#include "command/component.hpp"
#include "settings/app_context.hpp"

namespace morvella::bridge::catalogue {

// The version of the desktop-shell layer (the bridge, its commands and page scripts); it
// changes when what pages can rely on changes, independently of the product's version.
inline constexpr std::string_view kHostVersion = "1.0.0";

struct AppFacts {
  std::string name;        // the product name
  std::string version;     // the product version
  std::string identifier;  // the application identifier
  // The package kind named by the executable's packaging marker ("app" when unpatched).
  std::string bundle_kind = "app";

  static AppFacts of(const settings::AppContext& context, std::string_view bundle_kind);
};

command::ComponentPtr make_app_component(AppFacts facts);

}  // namespace morvella::bridge::catalogue
