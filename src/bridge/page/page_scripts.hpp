#pragma once
// The page side of the bridge: the scripts placed at document start in every main frame, in
// their fixed order (handed to the shell as its list of page-script providers):
//   1 host marker (`isHost`, `__HOST_INTERNALS__`), 2 transport (rendered once per launch with
//   the invoke key), 3 metadata (labels), 4 combined (pattern, `ipc` entry point, core, events),
//   5 component scripts (path, event, window, web view), 6 zoom keys when a window enables them.
//
//   program.render_bridge_script = [](const std::string& key) {
//     return bridge::page::render_transport(key);
//   };
//   shell.set_page_scripts(
//       bridge::page::make_page_script_providers(builder.bridge_script, shell.components()));
//   // a built-in group's Component::page_scripts(): bridge::page::component_scripts(name)

#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "window/shell.hpp"

namespace morvella::bridge::page {

inline constexpr std::string_view kOsName = "macos";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__HOST_CHANNEL__|fetch";

struct PageScriptOptions {
  std::string os_name = std::string(kOsName);
  bool freeze_prototype = false;  // the prototype-freezing security setting
  json::Value pattern = json::Value::object({{"pattern", json::Value::string("brownfield")}});
};

// Script 2, rendered with the invoke key, the OS name and the channel fetch command.
std::string render_transport(std::string_view invoke_key, std::string_view os_name = kOsName);

// Script 3: the labels written as JSON strings.
std::string render_metadata(const std::string& window_label, const std::string& webview_label);

// Script 4: optional prototype freeze, pattern, `ipc` entry point, core, event delivery.
std::string render_combined(const PageScriptOptions& options);

// Script 6: the zoom hot keys.
std::string render_zoom_keys(std::string_view os_name = kOsName);

// Page scripts of the built-in groups that have one: "path", "event" (unregisterListener),
// "window" (drag regions) and "webview" (print). Empty for every other name.
std::vector<std::string> component_scripts(std::string_view component,
                                           std::string_view os_name = kOsName);

// The shell's page-script providers in their order, from the transport rendered at launch:
// scripts 1 to 4, the components' scripts, the definition's own scripts, then script 6 for
// definitions that enable the zoom keys. The web view layer defines `window.ipc` itself.
std::vector<window::PageScriptProvider> make_page_script_providers(
    std::string transport, const command::ComponentStore& components,
    const PageScriptOptions& options = {});

}  // namespace morvella::bridge::page
