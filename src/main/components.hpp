#pragma once
// The components the program registers at start-up, made by these factories so that each one's
// own library can take over its factory without touching the start-up sequence.

#include <string>
#include <vector>

#include "bridge/bridge_host.hpp"
#include "command/component.hpp"
#include "settings/app_context.hpp"

namespace morvella::app {

// "window-state", with every option at its default (all six flags, no lists, the default file).
command::ComponentPtr make_window_state_component(const std::string& identifier);
// "updater", with its builder's defaults; its settings arrive at initialisation.
command::ComponentPtr make_updater_component();

// Gives the registered components what they need from the bridge: the updater its handle
// tables and channels.
void connect_components(command::ComponentStore& store, bridge::BridgeHost& bridge);

// The built-in command groups in registration order.
const std::vector<std::string>& builtin_group_names();
// Each group made with what it needs from the bridge (handle tables, channels, events) and the
// context (the package's name and version).
command::ComponentPtr make_builtin_group(const std::string& name, bridge::BridgeHost& bridge,
                                         const settings::AppContext& context);
// The channel component comes with the bridge (bridge/channel.hpp).

}  // namespace morvella::app
