/*
 * Two ordered tables pair each component name with a factory, and make_component runs one entry's
 * factory. The tables are static and built on first use, so a factory gets the bridge, the context
 * and the page scripts only when it is called, through the ComponentContext passed to it. Start-up
 * walks program_components first and command_groups after it, and adds the results to the store in
 * table order. Some factories build a new component; others return one the bridge already holds.
 */
#include "main/components.hpp"

#include "bridge/catalogue/app_component.hpp"
#include "bridge/catalogue/image_component.hpp"
#include "bridge/catalogue/menu/menu_component.hpp"
#include "bridge/catalogue/path_component.hpp"
#include "bridge/catalogue/webview_component.hpp"
#include "bridge/catalogue/window_component.hpp"
#include "bridge/channel.hpp"
#include "bridge/page/page_scripts.hpp"
#include "platform/directories/app_directories.hpp"
#include "settings/product.hpp"
#include "update/install_location.hpp"
#include "update/updater_component.hpp"
#include "window_state/component.hpp"

namespace morvella::app {
namespace {

namespace catalogue = bridge::catalogue;
using Context = ComponentContext;

}  // namespace

// The context's bridge member is itself a reference, so the updater's capture refers to the host
// and not to the short-lived Context.
const std::vector<ComponentEntry>& program_components() {
  static const std::vector<ComponentEntry> entries{
      {window_state::kWindowStateComponentName,
       [](const Context&) {
         return std::make_shared<window_state::WindowStateComponent>(
             window_state::WindowStateOptions{},
             platform::AppDirectories(std::string(product::kIdentifier)));
       }},
      {"updater",
       [](const Context& c) {
         // Its objects and progress go through the bridge, which outlives the task runtime.
         return std::make_shared<update::UpdaterComponent>(
             c.bridge.handles(),
             [&bridge = c.bridge](const std::string& label) { return bridge.channel_sink(label); });
       }},
  };
  return entries;
}

// The tray entry lists command names instead of a factory, so its make is empty and it yields no
// component.
const std::vector<ComponentEntry>& command_groups() {
  static const std::vector<ComponentEntry> entries{
      {"path",
       [](const Context& c) {
         return catalogue::make_path_component(
             platform::AppDirectories(c.context.settings.identifier), c.scripts);
       }},
      // The bridge holds the event and resources groups: it emits host events and empties the
      // handle tables at exit.
      {"event",
       [](const Context& c) -> command::ComponentPtr {
         // The event component already exists in the bridge, so its scripts are set on it here
         // before it is handed out.
         c.bridge.event_component()->set_page_scripts(c.scripts);
         return c.bridge.event_component();
       }},
      {"window", [](const Context& c) { return catalogue::make_window_component(c.scripts); }},
      {"webview", [](const Context& c) { return catalogue::make_webview_component(c.scripts); }},
      {"app",
       [](const Context& c) {
         return catalogue::make_app_component(
             catalogue::AppFacts::of(c.context, update::current_bundle_kind()));
       }},
      {"resources", [](const Context& c) { return c.bridge.resources_component(); }},
      {"image",
       [](const Context& c) { return catalogue::make_image_component(c.bridge.handles()); }},
      {"menu",
       [](const Context& c) { return catalogue::make_menu_component(c.bridge, c.context); }},
      {"tray",
       std::vector<std::string>{"get_by_id", "new", "remove_by_id", "set_icon",
                                "set_icon_as_template", "set_icon_with_as_template", "set_menu",
                                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title",
                                "set_tooltip", "set_visible"}},
      {bridge::kChannelComponent, [](const Context& c) { return c.bridge.channel_component(); }},
  };
  return entries;
}

command::ComponentPtr make_component(const ComponentEntry& entry, bridge::BridgeHost& bridge,
                                     const settings::AppContext& context) {
  // Calling an empty std::function throws std::bad_function_call, which the tray entry would
  // otherwise do.
  if (!entry.make) return nullptr;
  // This Context is a temporary that ends once the factory has returned, so a factory must copy
  // any scripts it keeps.
  return entry.make(Context{bridge, context, bridge::page::component_scripts(entry.name)});
}

}  // namespace morvella::app
