#pragma once
// The `webview` component: the web views with their windows, and the calling web view's place
// and size inside its window (physical pixels, asked on the main thread like the window's).
//
//   store.add(make_webview_component(bridge::page::component_scripts("webview")));
//   // page: await invoke('plugin:webview|webview_size')   → {"width": 1360, "height": 860}

#include <string>
#include <vector>

#include "command/component.hpp"

namespace morvella::bridge::catalogue {

// `scripts`: the group's page scripts (the page's print function).
command::ComponentPtr make_webview_component(std::vector<std::string> scripts);

}  // namespace morvella::bridge::catalogue
