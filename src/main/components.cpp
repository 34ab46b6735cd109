#include "main/components.hpp"

#include "platform/directories/app_directories.hpp"
#include "window_state/component.hpp"

namespace morvella::app {
namespace {

// A component with a name and no commands yet: its commands, scripts and hooks come with the
// bridge and updater libraries.
class NamedComponent : public window::Component {
 public:
  using Component::Component;
};

}  // namespace

window::ComponentPtr make_window_state_component(const std::string& identifier) {
  return std::make_shared<window_state::WindowStateComponent>(window_state::WindowStateOptions{},
                                                              platform::AppDirectories(identifier));
}

window::ComponentPtr make_updater_component() {
  return std::make_shared<NamedComponent>("updater");
}

const std::vector<std::string>& builtin_group_names() {
  static const std::vector<std::string> names{"path", "event",     "window", "webview",
                                              "app",  "resources", "image",  "menu"};
  return names;
}

window::ComponentPtr make_builtin_group(const std::string& name) {
  return std::make_shared<NamedComponent>(name);
}

}  // namespace morvella::app
