#include "main/components.hpp"

#include "bridge/catalogue/menu/menu_component.hpp"
#include "bridge/page/page_scripts.hpp"
#include "platform/directories/app_directories.hpp"
#include "update/updater_component.hpp"
#include "window_state/component.hpp"

namespace morvella::app {
namespace {

// A component with a name, its page scripts and no commands yet: its commands and hooks come
// with the command catalogue.
class NamedComponent : public command::Component {
 public:
  explicit NamedComponent(std::string name, std::vector<std::string> scripts = {})
      : Component(std::move(name)), scripts_(std::move(scripts)) {}
  std::vector<std::string> page_scripts() const override { return scripts_; }

 private:
  std::vector<std::string> scripts_;
};

}  // namespace

command::ComponentPtr make_window_state_component(const std::string& identifier) {
  return std::make_shared<window_state::WindowStateComponent>(window_state::WindowStateOptions{},
                                                              platform::AppDirectories(identifier));
}

command::ComponentPtr make_updater_component() {
  return std::make_shared<update::UpdaterComponent>();
}

const std::vector<std::string>& builtin_group_names() {
  static const std::vector<std::string> names{"path", "event",     "window", "webview",
                                              "app",  "resources", "image",  "menu"};
  return names;
}

command::ComponentPtr make_builtin_group(const std::string& name, bridge::BridgeHost& bridge,
                                         const settings::AppContext& context) {
  if (name == "event") return bridge.event_component();
  if (name == "resources") return bridge.resources_component();
  if (name == "menu") return bridge::catalogue::make_menu_component(bridge, context);
  (void)context;
  // path, window (drag regions) and webview (print) bring page scripts of their own.
  return std::make_shared<NamedComponent>(name, bridge::page::component_scripts(name));
}

}  // namespace morvella::app
