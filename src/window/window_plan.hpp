#pragma once
// Turning a `WindowDefinition` into what the native layer can express.

#include <filesystem>

#include "settings/app_settings.hpp"
#include "window/shell.hpp"

namespace morvella::window {

// Every definition field this backend can express is applied. Not expressible here, and so
// without effect: "preventOverflow", "titleBarStyle", "hiddenTitle", "trafficLightPosition",
// "tabbingIdentifier", "windowEffects", "windowClassname", "parent", "allowLinkPreview",
// "acceptFirstMouse", "backgroundThrottling", "scrollBarStyle", "browserExtensionsEnabled",
// "additionalBrowserArgs", "useHttpsScheme", "dataStoreIdentifier", "disableInputAccessoryView",
// "activityName", "createdByActivityName", "requestedBySceneIdentifier" and
// "generalAutofillEnabled". "devtools" never has an effect: the developer tools are not built in.
// "create" is read by start-up, not here.
// `app_data_directory` is where the default persistent data store keeps its cookies and site
// data across launches (empty: they stay in memory), `app_cache_directory` where it keeps its
// caches (empty: in the data directory).
WindowPlan window_plan_from(const settings::WindowDefinition& definition,
                            const settings::Icon& default_icon,
                            const std::filesystem::path& app_data_directory,
                            const std::filesystem::path& app_cache_directory = {});

// The web data store of a definition: "incognito" is the ephemeral store, "dataDirectory" a
// store rooted there, and otherwise the default persistent store.
native::DataStore data_store_from(const settings::WindowDefinition& definition,
                                  const std::filesystem::path& app_data_directory,
                                  const std::filesystem::path& app_cache_directory = {});

}  // namespace morvella::window
