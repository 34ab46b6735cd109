#pragma once
// The `menu` component: menus, submenus and items that the page builds, holds by rid (in the
// calling web view's handle table) and by id, installs as the application menu or as one
// window's menu bar, and shows as a context menu. A chosen item reaches the page on the channel
// given when the item (or the menu it was made with) was made, as {"id"} — plus "checked", the
// new state, for a check item, which toggles itself.
//
//   store.add(make_menu_component(bridge, context));
//
// Commands run on the main thread (a call from elsewhere is queued there), where the menu
// registry lives beside the native menus it mirrors; nothing else reads or changes an entry.

#include <functional>
#include <string>

#include "bridge/bridge_host.hpp"
#include "bridge/page_channel.hpp"
#include "bridge/resources/handle_table.hpp"
#include "command/component.hpp"
#include "native/menu.hpp"
#include "settings/app_context.hpp"

namespace morvella::bridge::catalogue {

struct MenuComponentConfig {
  HandleTables* tables = nullptr;  // outlives the component
  std::function<ChannelSink(const std::string& webview_label)> channel_sink;
  // The default menu (`create_default`): the product name and the About panel's fields.
  std::string product_name;
  native::AboutMetadata about;
};

command::ComponentPtr make_menu_component(MenuComponentConfig config);
// The program's component: the bridge's tables and channels, the context's product name and
// About fields (as in the menu installed at start-up).
command::ComponentPtr make_menu_component(BridgeHost& bridge, const settings::AppContext& context);

}  // namespace morvella::bridge::catalogue
