#pragma once
// The components the program registers, by name: one entry per component, with the factory that
// makes it from what the program has at start-up. Adding a component is one entry here; adding a
// command is one declaration in its component (command/declaration.hpp), one access row
// (settings/access_data.cpp) and one entry in docs/commands.md, which
// main/declarations_test.cpp holds together.
//
//   for (const ComponentEntry& entry : command_groups()) {
//     if (auto component = make_component(entry, bridge, context)) store.add(component);
//   }

#include <functional>
#include <string>
#include <vector>

#include "bridge/bridge_host.hpp"
#include "command/component.hpp"
#include "settings/app_context.hpp"

namespace morvella::app {

// What a factory may use: the bridge's host side (handle tables, channels, events), the
// application's context and the component's page scripts.
struct ComponentContext {
  bridge::BridgeHost& bridge;
  const settings::AppContext& context;
  std::vector<std::string> scripts;
};

struct ComponentEntry {
  using Factory = std::function<command::ComponentPtr(const ComponentContext&)>;
  ComponentEntry(std::string name, Factory make) : name(std::move(name)), make(std::move(make)) {}
  // A group granted to pages that has no component here: each of its calls answers
  // "plugin {name} not found".
  ComponentEntry(std::string name, std::vector<std::string> not_implemented)
      : name(std::move(name)), not_implemented(std::move(not_implemented)) {}

  std::string name;
  Factory make;  // none for a group without a component
  // The commands of a group without a component, granted but not implemented on this platform.
  std::vector<std::string> not_implemented;
};

// The program's own two components, registered first (window-state first, every option at its
// default; the updater with its builder's defaults, its settings arriving at initialisation).
const std::vector<ComponentEntry>& program_components();
// The built-in command groups and, last of all, the channel component, registered after a test
// variant's own components, in this order.
const std::vector<ComponentEntry>& command_groups();

// The entry's component, made with its page scripts (bridge::page::component_scripts); null for
// a group without one.
command::ComponentPtr make_component(const ComponentEntry& entry, bridge::BridgeHost& bridge,
                                     const settings::AppContext& context);

}  // namespace morvella::app
