#pragma once
// The `window` component: what the page may read about its window and the screens, and the
// maximize toggle of drag regions. Every question about a native object runs on the main thread:
// in place when the call arrives there (as bridge calls do), otherwise queued to it.
//
//   store.add(make_window_component(bridge::page::component_scripts("window")));
//   // page: await invoke('plugin:window|inner_size')   → {"width": 1360, "height": 860}

#include <string>
#include <vector>

#include "command/component.hpp"

namespace morvella::bridge::catalogue {

// `scripts`: the group's page scripts (drag regions).
command::ComponentPtr make_window_component(std::vector<std::string> scripts);

}  // namespace morvella::bridge::catalogue
