#include "main/components.hpp"

#include "bridge/catalogue/app_component.hpp"
#include "bridge/catalogue/image_component.hpp"
#include "bridge/catalogue/menu/menu_component.hpp"
#include "bridge/catalogue/path_component.hpp"
#include "bridge/catalogue/webview_component.hpp"
#include "bridge/catalogue/window_component.hpp"
#include "bridge/page/page_scripts.hpp"
#include "platform/directories/app_directories.hpp"
#include "update/install_location.hpp"
#include "update/updater_component.hpp"
#include "window_state/component.hpp"

namespace morvella::app {
namespace {

// A group with a name and page scripts but no commands: what a name outside the catalogue gets
// (every built-in group has its component today).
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

void connect_components(command::ComponentStore& store, bridge::BridgeHost& bridge) {
  if (auto updater = std::dynamic_pointer_cast<update::UpdaterComponent>(store.find("updater"))) {
    updater->connect(bridge.handles(),
                     [&bridge](const std::string& label) { return bridge.channel_sink(label); });
  }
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
  namespace catalogue = bridge::catalogue;
  auto scripts = bridge::page::component_scripts(name);
  if (name == "app") {
    return catalogue::make_app_component(
        catalogue::AppFacts::of(context, update::current_bundle_kind()));
  }
  if (name == "window") return catalogue::make_window_component(scripts);
  if (name == "webview") return catalogue::make_webview_component(scripts);
  if (name == "image") return catalogue::make_image_component(bridge.handles());
  if (name == "path") {
    return catalogue::make_path_component(platform::AppDirectories(context.settings.identifier),
                                          scripts);
  }
  if (name == "menu") return catalogue::make_menu_component(bridge, context);
  return std::make_shared<NamedComponent>(name, scripts);
}

}  // namespace morvella::app
