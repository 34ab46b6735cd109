#pragma once
// Turning a `WindowDefinition` into what the native layer can express.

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
WindowPlan window_plan_from(const settings::WindowDefinition& definition,
                            const settings::Icon& default_icon);

}  // namespace morvella::window
