#pragma once
// The `resources` component: `close` of a rid, looked for in the calling web view's table, then
// its window's, then the application's.

#include <memory>

#include "bridge/resources/handle_table.hpp"
#include "command/component.hpp"

namespace morvella::bridge {

command::ComponentPtr make_resources_component(std::shared_ptr<HandleTables> tables);

}  // namespace morvella::bridge
